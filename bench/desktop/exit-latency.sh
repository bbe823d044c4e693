#!/bin/bash
# How long Quillbrook takes to end after SIGTERM (a logout) while a folder of many pages is
# still being drawn: from the signal to the process's end, which includes closing both
# windows and storing their places. Runs on a display of its own (Xvfb with openbox).
#
#   bench/desktop/exit-latency.sh [BUILD] [FILES] [RUNS]     e.g. bench/desktop/exit-latency.sh build 300 5
set -euo pipefail
build=$(cd "${1:-build}" && pwd); files=${2:-300}; runs=${3:-5}
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'kill $wm $xvfb 2>/dev/null; rm -rf "$work"' EXIT
exec 3>"$work/display"; Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
while [ ! -s "$work/display" ]; do sleep 0.05; done; export DISPLAY=:$(cat "$work/display")
openbox --startup "touch $work/wm-ready" >/dev/null 2>&1 & wm=$!
while [ ! -e "$work/wm-ready" ]; do sleep 0.05; done
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=xcb QUILLBROOK_PREFIX=$work/prefix
cp -a "$src/assets/demo/prefix" "$work/prefix"
st="$work/prefix/drive_c/Program Files/Common Files/Microsoft Shared/Stationery"
for i in $(seq "$files"); do cp "$st/Autumn Leaves.htm" "$st/copy $i.htm"; done
for run in $(seq "$runs"); do
  export XDG_CACHE_HOME=$work/cache-$run # nothing drawn yet: renders are queued
  "$build/app/quillbrook" 2>/dev/null & app=$!
  xdotool search --sync --onlyvisible --pid $app --name "Click to set as stationery" >/dev/null
  sleep 0.4
  t0=$(date +%s%N); kill -TERM $app; wait $app; rc=$?
  echo "run $run: ended $(( ($(date +%s%N) - t0) / 1000000 )) ms after SIGTERM (exit code $rc)"
done
