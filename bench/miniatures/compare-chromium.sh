#!/bin/bash
# compare-chromium.sh [BUILD_DIR [PAGES_DIR]]
#
# Wall time to turn each fidelity-kit page into a picture, one fresh process per page:
# quillbrook-thumbnailer (-s 213, a 160 x 213 miniature) against headless Chromium
# (--screenshot of the 640 x 853 window, scripts off, no network). Prints the median of
# RUNS runs (default 5) per page and over all pages. Only runs that wrote their picture
# count: a run without one stops the comparison with an error. The warm miniature through
# Quillbrook's worker processes is measured by pool_bench, the in-process render by
# render_bench.
#
# Scripts are switched off in the profile's preferences: with the command-line switch
# --blink-settings=scriptEnabled=false, Chromium 156 exits 0 without writing a picture.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
pages=${2:-$here/kit}
runs=${RUNS:-5}
chromium=${CHROMIUM:-chromium}
thumbnailer=$build/tools/thumbnailer/quillbrook-thumbnailer
[ -x "$thumbnailer" ] || { echo "compare-chromium: build first ($thumbnailer missing)" >&2; exit 1; }
command -v "$chromium" >/dev/null || { echo "compare-chromium: $chromium not found (apt-get install chromium)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/profile/Default"
echo '{"profile":{"default_content_setting_values":{"javascript":2}}}' >"$work/profile/Default/Preferences"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed PICTURE COMMAND...: milliseconds COMMAND took; fails when it left no PICTURE.
timed() {
    local picture=$1 s e
    shift
    rm -f "$picture"
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s%N)
    if [ ! -s "$picture" ]; then
        echo "compare-chromium: $(basename "$1") wrote no picture for ${*: -1}" >&2
        return 1
    fi
    echo $(( (e - s) / 1000000 ))
}

printf '%-22s %12s %12s\n' page thumbnailer chromium
all_q=() all_c=()
for page in "$pages"/*.html; do
    name=$(basename "$page" .html)
    q=() c=()
    for _ in $(seq "$runs"); do
        q+=("$(timed "$work/q.png" "$thumbnailer" -s 213 "$page" "$work/q.png")")
        c+=("$(timed "$work/c.png" "$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
            --proxy-server=http://127.0.0.1:9 --proxy-bypass-list='<-loopback>' \
            --user-data-dir="$work/profile" \
            --window-size=640,853 --screenshot="$work/c.png" "file://$page")")
    done
    mq=$(printf '%s\n' "${q[@]}" | median); mc=$(printf '%s\n' "${c[@]}" | median)
    all_q+=("$mq"); all_c+=("$mc")
    printf '%-22s %10s ms %10s ms\n' "$name" "$mq" "$mc"
done
printf '%-22s %10s ms %10s ms\n' "median of pages" "$(printf '%s\n' "${all_q[@]}" | median)" "$(printf '%s\n' "${all_c[@]}" | median)"
