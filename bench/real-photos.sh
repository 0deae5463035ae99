# Shared by the set generators in bench/ (sourced, not run).

# extract_gcompris_photos OUT PREFIX BUNDLE...: GCompris keeps its photographs as WebP files inside Qt resource
# bundles; cuts each "RIFF....WEBP" chunk of more than 20 kB out of the named bundles into
# OUT/PREFIXBUNDLE-N.webp.
extract_gcompris_photos() {
  local dest=$1 prefix=$2 bundle file n offset size; shift 2
  mkdir -p "$dest"
  for bundle in "$@"; do
    file="/usr/share/gcompris-qt/rcc/$bundle.rcc"
    [ -f "$file" ] || continue
    n=0
    while IFS=: read -r offset _; do
      size=$(od -An -tu4 -j $((offset + 4)) -N4 "$file" | tr -d ' ')
      [ "$size" -gt 20000 ] || continue
      dd if="$file" of="$dest/$prefix$bundle-$n.webp" iflag=skip_bytes,count_bytes skip="$offset" count=$((size + 8)) status=none
      n=$((n + 1))
    done < <(grep -obUaP 'RIFF[\s\S]{4}WEBP' "$file" || true)
  done
}
