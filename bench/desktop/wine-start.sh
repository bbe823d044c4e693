#!/bin/bash
# How long Quillbrook takes to show its windows (the thumbnail window on screen) on a prefix
# without Wine, and on the same prefix while a wineserver serves it and the `wine` on PATH
# never answers: the windows must not wait for Wine's helper. The server is stood in for
# by a process that holds the server's lock, as Wine's own layout places it. Runs on a
# display of its own (Xvfb with openbox).
#
#   bench/desktop/wine-start.sh [BUILD] [RUNS]     e.g. bench/desktop/wine-start.sh build 5
set -euo pipefail
build=$(cd "${1:-build}" && pwd); runs=${2:-5}
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); holder=; server=
cleanup() { kill $wm $xvfb $holder 2>/dev/null || true; [ -n "$server" ] && rm -rf "$server"; rm -rf "$work"; }
trap cleanup EXIT
exec 3>"$work/display"; Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
while [ ! -s "$work/display" ]; do sleep 0.05; done; export DISPLAY=:$(cat "$work/display")
openbox --startup "touch $work/wm-ready" >/dev/null 2>&1 & wm=$!
while [ ! -e "$work/wm-ready" ]; do sleep 0.05; done
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=xcb QUILLBROOK_PREFIX=$work/prefix
cp -a "$src/assets/demo/prefix" "$work/prefix"
mkdir -p "$work/bin"
printf '#!/bin/sh\nexec sleep 600\n' > "$work/bin/wine"; chmod +x "$work/bin/wine"

# Milliseconds from the start to the thumbnail window on screen.
shown() {
  local t0 app ms
  t0=$(date +%s%N)
  "$build/app/quillbrook" 2>/dev/null & app=$!
  until xdotool search --onlyvisible --pid $app --name "Click to set as stationery" >/dev/null 2>&1; do sleep 0.01; done
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  # Marked when Wine's helper (the wine that never answers) was started meanwhile.
  sleep 0.2; pgrep -P $app -f 'sleep 600' >/dev/null && ms="$ms*"
  kill -TERM $app; wait $app || true
  echo "$ms"
}

for mode in "no Wine" "Wine that never answers"; do
  if [ "$mode" != "no Wine" ]; then
    read -r dev ino < <(stat -c '%d %i' "$work/prefix")
    server=/tmp/.wine-$(id -u)/server-$(printf '%x' "$dev")-$(printf '%x' "$ino")
    mkdir -p "$server"
    python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600); fcntl.lockf(fd, fcntl.LOCK_EX); time.sleep(3600)' "$server/lock" &
    holder=$!
    sleep 0.3
    export PATH=$work/bin:$PATH
  fi
  times=()
  for run in $(seq "$runs"); do times+=("$(shown)"); done
  echo "$mode: windows on screen after ${times[*]} ms"
done
echo "(* the helper was still starting when the windows stood)"
