#!/usr/bin/env bash
# bench/startup.sh HOME [RUNS] [BUILD_DIR]: how soon the window appears after the program starts, under Xvfb.
# Starts, RUNS times each (default 10) and in turn, `tidlow` on HOME (a home made by `tidlow-bench
# make-sample-home`; its settings and runtime folders are copied aside first so that every run starts alike)
# and the minimal Qt Widgets window, and prints for each the seconds from its start until its first top-level
# window is mapped (bench/window-appears.py), then the best and the median of each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
home=$(realpath "$1")
runs=${2:-10}
build=$(realpath "${3:-$here/../build}")

work=$(mktemp -d /tmp/tidlow-startup.XXXXXX)
display=:$((200 + RANDOM % 500))
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
export DISPLAY=$display QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")

export HOME="$home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
tidlowTimes=() minimalTimes=()
for run in $(seq "$runs"); do
  rm -rf "$work/config" "$work/data" "$work/cache" "$work/runtime"
  mkdir -p -m 700 "$work/runtime"
  tidlowTimes+=("$(python3 "$here/window-appears.py" "$build/Tidlow/tidlow")")
  minimalTimes+=("$(python3 "$here/window-appears.py" "$build/bench/tidlow-minimal-window")")
  echo "run $run: tidlow ${tidlowTimes[-1]} s, minimal window ${minimalTimes[-1]} s, load $(cut -d' ' -f1 /proc/loadavg)"
done
summary() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "best %s, median %s", v[1], v[int((NR + 1) / 2)] }'; }
echo "tidlow: $(summary "${tidlowTimes[@]}")"
echo "minimal window: $(summary "${minimalTimes[@]}")"
