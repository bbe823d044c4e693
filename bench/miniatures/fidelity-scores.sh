#!/bin/bash
# fidelity-scores.sh THUMBNAILER [KIT]
#
# The instant renderer's fidelity, page by page: every page of the template-style set
# (tests/fidelity/pages) and, when KIT names the fidelity kit (with pages/ and refs/),
# every page of the kit, drawn by THUMBNAILER at 640 x 853 and scored against headless
# Chromium's pictures with the kit's scorer (MAE and grey SSIM; tests/fidelity/score).
# The template set is scored twice more apart: its first fourteen pages (t1-t14) and the
# pages added after them (t15 on). Pictures go to $OUT (default a temporary folder).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
thumbnailer=${1:?usage: fidelity-scores.sh THUMBNAILER [KIT]}
kit=${2:-}
out=${OUT:-$(mktemp -d)}
score=$root/tests/fidelity/score

render() { # pages-dir out-dir [first-number last-number]
  mkdir -p "$2"
  for page in "$1"/*.html; do
    local name; name=$(basename "$page" .html)
    if [[ $# -eq 4 ]]; then
      local n=${name#t}; n=${n%%_*}
      (( n >= $3 && n <= $4 )) || continue
    fi
    "$thumbnailer" -s 853 "$page" "$2/$name.png"
  done
}

subset_refs() { # refs-dir out-dir pictures-dir: the references of the pictures drawn
  mkdir -p "$2"
  for p in "$3"/*.png; do
    local name; name=$(basename "$p" .png)
    cp "$1/$name.640.png" "$1/$name.160.png" "$2/"
  done
}

if [[ -n $kit && -d $kit/pages ]]; then
  render "$kit/pages" "$out/kit"
  echo "== kit"; "$score" "$kit/refs" "$out/kit"
fi
render "$root/tests/fidelity/pages" "$out/templates"
echo "== templates, all"; "$score" "$root/tests/fidelity/refs" "$out/templates"
render "$root/tests/fidelity/pages" "$out/old" 1 14
subset_refs "$root/tests/fidelity/refs" "$out/old-refs" "$out/old"
echo "== templates, t1-t14"; "$score" "$out/old-refs" "$out/old"
render "$root/tests/fidelity/pages" "$out/new" 15 999
subset_refs "$root/tests/fidelity/refs" "$out/new-refs" "$out/new"
echo "== templates, t15 on"; "$score" "$out/new-refs" "$out/new"
