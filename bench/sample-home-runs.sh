#!/usr/bin/env bash
# bench/sample-home-runs.sh RUNS [BUILD_DIR]: makes the sample home RUNS times in a row (`tidlow-bench
# make-sample-home`, each time into a fresh folder, removed after), and counts the runs that did not end well.
# A run that ends on a signal keeps its output and core file (when the system writes them to the working
# folder) in a folder it names, for a debugger.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:?usage: sample-home-runs.sh RUNS [BUILD_DIR]}
build=$(realpath "${2:-$here/../build}")
work=$(mktemp -d /tmp/tidlow-sample-home-runs.XXXXXX)
ulimit -c unlimited 2>/dev/null || true
failed=0
for run in $(seq "$runs"); do
  mkdir "$work/$run"
  (cd "$work/$run" && "$build/bench/tidlow-bench" make-sample-home home > output 2>&1)
  status=$?
  if [ "$status" -ne 0 ]; then
    failed=$((failed + 1))
    echo "run $run: exit status $status (kept in $work/$run)"
    tail -5 "$work/$run/output"
    rm -rf "$work/$run/home"
  else
    rm -rf "${work:?}/$run"
  fi
  echo "run $run done, $failed failed so far, load $(cut -d' ' -f1 /proc/loadavg)"
done
echo "$runs runs, $failed failed"
[ "$failed" -eq 0 ] && rmdir "$work"
exit $((failed > 0))
