#!/bin/bash
# How long a newcomer waits for the first window: a fresh clone of this repository, then
# `make run` (packages already installed) until Quillbrook's main window shows, on a display
# of its own. The compiler cache is off, as a newcomer has none. Prints the wall-clock time
# and the CPU time it took (user + system of the build and the program), since on a shared
# machine the wall clock says more about the others' load than about the build.
#
#   bench/desktop/first-run.sh [BRANCH]        e.g. bench/desktop/first-run.sh main
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
branch=${1:-$(git -C "$src" rev-parse --abbrev-ref HEAD)}
work=$(mktemp -d); trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
git clone -q --branch "$branch" "$src" "$work/clone"
exec 3>"$work/display"; Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
while [ ! -s "$work/display" ]; do sleep 0.05; done; export DISPLAY=:$(cat "$work/display")
export CCACHE_DISABLE=1 XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache

t0=$(date +%s%N)
(cd "$work/clone" && exec make run >"$work/make.log" 2>&1) & make=$!
until win=$(xdotool search --onlyvisible --name "^Quillbrook v" 2>/dev/null | head -1) && [ -n "$win" ]; do
  kill -0 $make 2>/dev/null || { tail -20 "$work/make.log"; echo "make run ended without a window"; exit 1; }
  sleep 0.5
done
t1=$(date +%s%N)
kill "$(xdotool getwindowpid "$win")"
wait $make || true
steps=$(grep -c '^\[[0-9]*/' "$work/make.log" || true)
echo "first window after $(( (t1 - t0) / 1000000000 )) s wall clock; build steps: $steps"
# Not through a pipe: `times` there would run in a subshell, which has no children.
times >"$work/times"
echo "CPU time of make run (user, system): $(tail -1 "$work/times")"
