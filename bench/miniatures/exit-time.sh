#!/bin/bash
# exit-time.sh [BUILD_DIR [hostile|bomb]]
#
# How long Quillbrook lives after its main window is closed while miniatures are being
# drawn. Starts it under Xvfb and openbox on a copy of the demo prefix (with "hostile",
# the stationery folder also holds a page with a 60 KB DOCTYPE, one whose style sheet is a
# FIFO and a style sheet of 50,000 rules over 500 elements; with "bomb", only the last,
# which a Quillbrook that renders in its own process survives), waits WAIT seconds (default
# 1.5) after its windows appear, closes the main window as a user does (Alt+F4), and
# prints the milliseconds until the process is gone. RUNS runs (default 5), then their
# median.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
hostile=${2:-}
runs=${RUNS:-5}
wait_s=${WAIT:-1.5}
app=$build/app/quillbrook
[ -x "$app" ] || { echo "exit-time: build first ($app missing)" >&2; exit 1; }
for tool in Xvfb openbox xdotool; do
    command -v $tool >/dev/null || { echo "exit-time: $tool not found (apt-get install xvfb openbox xdotool)" >&2; exit 1; }
done
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display QT_QPA_PLATFORM=xcb
sleep 1
openbox >/dev/null 2>&1 &

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

times=()
for run in $(seq "$runs"); do
    rm -rf "$work/prefix" "$work/home"
    cp -a "$here/../../assets/demo/prefix" "$work/prefix"
    folder="$work/prefix/drive_c/Program Files/Common Files/Microsoft Shared/Stationery"
    if [ -n "$hostile" ]; then
        python3 - "$folder" "$hostile" <<'PY'
import os, sys
d = sys.argv[1]
if sys.argv[2] == "hostile":
    open(os.path.join(d, "long doctype.htm"), "w").write('<!DOCTYPE html PUBLIC "' + "x" * 61440 + '"><html><body>Long</body></html>')
    open(os.path.join(d, "fifo.htm"), "w").write('<html><head><link rel=stylesheet href="fifo.css"></head><body>FIFO</body></html>')
    os.mkfifo(os.path.join(d, "fifo.css"))
rules = "".join(".r%d b{color:red}" % i for i in range(50000))
open(os.path.join(d, "style bomb.htm"), "w").write("<html><head><style>" + rules + "</style></head><body>" + "<b>x</b>" * 500 + "</body></html>")
PY
    fi
    QUILLBROOK_PREFIX="$work/prefix" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" \
        XDG_DATA_HOME="$work/home/data" "$app" >/dev/null 2>&1 &
    pid=$!
    win=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name 'Quillbrook' | head -1)
    sleep "$wait_s"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "run $run: Quillbrook was gone before its window was closed" >&2
        continue
    fi
    # The window manager sometimes misses the first activation: the key is sent again
    # while the window is still there a second later, and the time counts from the key
    # that closed it.
    for attempt in 1 2 3 4 5; do
        xdotool windowactivate --sync "$win" key alt+F4 2>/dev/null || true
        s=$(date +%s%N)
        while kill -0 "$pid" 2>/dev/null && xdotool getwindowname "$win" >/dev/null 2>&1 \
            && [ $(( ($(date +%s%N) - s) / 1000000 )) -lt 1000 ]; do sleep 0.005; done
        xdotool getwindowname "$win" >/dev/null 2>&1 && kill -0 "$pid" 2>/dev/null || break
    done
    while kill -0 "$pid" 2>/dev/null && [ $(( ($(date +%s%N) - s) / 1000000 )) -lt 20000 ]; do sleep 0.005; done
    e=$(date +%s%N)
    if kill -0 "$pid" 2>/dev/null; then
        echo "run $run: still running 20 s after its window was closed" >&2
        for child in $(pgrep -P "$pid"); do kill -9 "$child"; done
        kill -9 "$pid"
        times+=(20000)
    else
        times+=($(( (e - s) / 1000000 )))
    fi
    echo "run $run: ${times[-1]} ms"
done
[ ${#times[@]} -gt 0 ] && echo "median: $(printf '%s\n' "${times[@]}" | median) ms"
