#!/bin/bash
# compare-chromium.sh [BUILD_DIR [PAGES_DIR]]
#
# Wall time to turn each fidelity-kit page into a picture, one fresh process per page:
# quillbrook-thumbnailer (-s 213, a 160 x 213 miniature) against headless Chromium
# (--screenshot of the 640 x 853 window, scripts off, no network). Prints the median of
# RUNS runs (default 5) per page and over all pages. The in-process warm render time is
# measured by render_bench.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
pages=${2:-$here/../../../shared/fidelity/pages}
runs=${RUNS:-5}
chromium=${CHROMIUM:-chromium}
thumbnailer=$build/tools/thumbnailer/quillbrook-thumbnailer
[ -x "$thumbnailer" ] || { echo "compare-chromium: build first ($thumbnailer missing)" >&2; exit 1; }
command -v "$chromium" >/dev/null || { echo "compare-chromium: $chromium not found (apt-get install chromium)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }

printf '%-22s %12s %12s\n' page thumbnailer chromium
all_q=() all_c=()
for page in "$pages"/*.html; do
    name=$(basename "$page" .html)
    q=() c=()
    for _ in $(seq "$runs"); do
        q+=("$(ms "$thumbnailer" -s 213 "$page" "$work/q.png")")
        c+=("$(ms "$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
            --proxy-server=http://127.0.0.1:9 --proxy-bypass-list='<-loopback>' \
            --blink-settings=scriptEnabled=false --user-data-dir="$work/profile" \
            --window-size=640,853 --screenshot="$work/c.png" "file://$page")")
    done
    mq=$(printf '%s\n' "${q[@]}" | median); mc=$(printf '%s\n' "${c[@]}" | median)
    all_q+=("$mq"); all_c+=("$mc")
    printf '%-22s %10s ms %10s ms\n' "$name" "$mq" "$mc"
done
printf '%-22s %10s ms %10s ms\n' "median of pages" "$(printf '%s\n' "${all_q[@]}" | median)" "$(printf '%s\n' "${all_c[@]}" | median)"
