#!/bin/bash
# How long Quillbrook takes to end after SIGTERM (a logout): from the signal to the
# process's end, which includes closing both windows and storing their places. Runs on a
# display of its own (Xvfb with openbox). What is open when the signal comes:
#   drawing  a folder of many pages still being drawn (the default)
#   box      the message box shown at start for a user.reg cut short, not answered
#   about    the About window (a modal window of its own)
#
#   bench/desktop/exit-latency.sh [BUILD] [FILES] [RUNS] [WHILE]   e.g. bench/desktop/exit-latency.sh build 300 5 box
set -euo pipefail
build=$(cd "${1:-build}" && pwd); files=${2:-300}; runs=${3:-5}; while=${4:-drawing}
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
if [ "$while" = box ]; then
  head -c 700 "$work/prefix/user.reg" > "$work/user.reg.cut" && mv "$work/user.reg.cut" "$work/prefix/user.reg"
fi
mkdir -p "$work/config/quillbrook"
for run in $(seq "$runs"); do
  export XDG_CACHE_HOME=$work/cache-$run # nothing drawn yet: renders are queued
  printf '[frmMain]\nLeft=1500\nTop=1200\n' > "$work/config/quillbrook/Quillbrook.ini"
  "$build/app/quillbrook" 2>/dev/null & app=$!
  # A search can fail while a window goes (the splash closes after two seconds): again.
  find() { local w; until w=$(xdotool search --onlyvisible --pid $app --name "$1" 2>/dev/null | head -1) && [ -n "$w" ]; do sleep 0.05; done; echo "$w"; }
  find "Click to set as stationery" >/dev/null
  case "$while" in
  box) find '^Quillbrook$' >/dev/null ;;
  about)
    # The About button: twips 3000, 5280 (825 x 465) in the main window, at 96 dpi.
    xdotool mousemove --window "$(find 'Quillbrook v\.')" 227 367 click 1
    find '^About Quillbrook$' >/dev/null ;;
  esac
  sleep 0.4
  t0=$(date +%s%N); kill -TERM $app
  # Given up on after 10 s: a program that does not end is reported, not waited for.
  alive() { local s; s=$(cut -d' ' -f3 /proc/$app/stat 2>/dev/null) && [ "$s" != Z ]; }
  for _ in $(seq 2000); do alive || break; sleep 0.005; done
  if alive; then echo "run $run ($while): still running 10 s after SIGTERM"; kill -9 $app; wait $app || true; continue; fi
  wait $app && rc=0 || rc=$?
  stored=$(grep -c '^Width=' "$work/config/quillbrook/Quillbrook.ini" || true)
  echo "run $run ($while): ended $(( ($(date +%s%N) - t0) / 1000000 )) ms after SIGTERM (exit code $rc, $stored placements stored)"
done
