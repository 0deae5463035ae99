#!/usr/bin/env bash
# Times the scan against `find` and the exact-duplicate search against jdupes and rmlint on one folder, with
# a warm page cache, and checks that all three find the same duplicate groups.
#
#   bench/scan-and-duplicates.sh DIR [RUNS] [BENCH]
#
# Every command runs once to warm the cache, then RUNS times (default 5), interleaved so that a burst of load
# on the machine hits all of them alike; the fastest wall-clock time of each is reported. BENCH is the
# tidlow-bench program (default build/bench/tidlow-bench). The group check compares sets of paths line by
# line, so it needs a folder whose names hold no newline (make-corpus builds such folders).
set -euo pipefail

dir=$(realpath -e -- "${1:?usage: $0 DIR [RUNS] [BENCH]}")  # absolute, so never read as an option
runs=${2:-5}
bench=$(realpath -e -- "${3:-build/bench/tidlow-bench}")
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
cd "$scratch"  # rmlint writes rmlint.sh and rmlint.json into the working folder

# The wall-clock seconds of one run of the command, its output dropped.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

declare -A best
commands=(find tidlow-scan tidlow-duplicates jdupes rmlint)
run() {
    case $1 in
        find) find "$dir" -type f -printf '%s\n' ;;
        tidlow-scan) "$bench" scan "$dir" ;;
        tidlow-duplicates) "$bench" duplicates "$dir" ;;
        jdupes) jdupes -r -q "$dir" ;;
        rmlint) rmlint "$dir" ;;
    esac
}
for name in "${commands[@]}"; do run "$name" >/dev/null 2>&1 || true; done
for ((i = 0; i < runs; i++)); do
    for name in "${commands[@]}"; do
        t=$(seconds run "$name")
        if [[ -z ${best[$name]:-} ]] || (($(echo "$t < ${best[$name]}" | bc))); then best[$name]=$t; fi
    done
done

echo "folder $dir"
"$bench" scan "$dir" 2>/dev/null | sed 's/^/tidlow scan: /'
"$bench" duplicates "$dir" 2>/dev/null | sed 's/^/tidlow duplicates: /'
for name in "${commands[@]}"; do printf 'best of %d: %-18s %6.3f s\n' "$runs" "$name" "${best[$name]}"; done

# Each path on a line after the first path of its group in byte order, the lines sorted: the same text for
# the same groups whichever member a tool lists first.
export LC_ALL=C
normalise() {
    awk -v RS= -F '\n' '{ first = $1; for (i = 2; i <= NF; i++) if ($i < first) first = $i;
                           for (i = 1; i <= NF; i++) print first "\t" $i }' | sort
}
"$bench" duplicates --groups "$dir" 2>/dev/null | normalise >tidlow.groups
jdupes -r -q "$dir" | normalise >jdupes.groups
rmlint -T df -o fdupes:rmlint.fdupes "$dir" >/dev/null 2>&1
normalise <rmlint.fdupes >rmlint.groups
for other in jdupes rmlint; do
    if cmp -s tidlow.groups "$other.groups"; then
        echo "groups: same as $other ($(cut -f1 tidlow.groups | uniq | wc -l) groups, $(wc -l <tidlow.groups) files)"
    else
        echo "groups: DIFFERENT from $other ($(wc -l <tidlow.groups) files in groups against $(wc -l <"$other.groups"))"
    fi
done
