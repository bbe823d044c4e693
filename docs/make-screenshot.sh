#!/usr/bin/env bash
# Takes docs/screenshot.png: Quillbrook on a fresh copy of the demo prefix under Xvfb, the
# two windows placed where a user left them docked (a first start centres the thumbnail
# window instead). Needs xvfb, xauth and python3-pil, and uses openbox for window frames
# when it is installed; build first (make build). The splash, main window and About
# pictures come from build/tests/mainwindow/desktop_endtoend_tests with QB_SCREENSHOTS=docs.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -a assets/demo/prefix "$tmp/prefix"
mkdir -p "$tmp/config/quillbrook"
cat > "$tmp/config/quillbrook/Quillbrook.ini" <<INI
[frmMain]
Left=600
Top=600
[frmScroll]
Left=5010
Top=600
INI
export QUILLBROOK_PREFIX="$tmp/prefix" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x640x24" bash -c '
  if command -v openbox >/dev/null; then openbox & sleep 1; fi
  build/app/quillbrook &
  pid=$!
  sleep "${SCREENSHOT_DELAY:-6}"
  /usr/bin/python3 - <<PY
from PIL import ImageGrab
shot = ImageGrab.grab().convert("RGB")
box = shot.point(lambda v: 255 if v else 0).getbbox()  # the windows, not the black desktop
shot.crop(box).save("docs/screenshot.png", optimize=True)
PY
  kill $pid'
echo "docs/screenshot.png written"
