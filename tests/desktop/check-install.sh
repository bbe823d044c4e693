#!/bin/sh
# Installs the build into a fresh folder and checks that Quillbrook arrives as a desktop
# program: the programs, the menu entry naming them, the icon at every hicolor size, and the
# metainfo that software centres read.
set -eu
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
cmake --install "$build" --prefix "$dest" >/dev/null
id=org.quillbrook.Quillbrook
fail=0
for f in bin/quillbrook bin/quillbrook-thumbnailer bin/quillbrook-reg \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/thumbnailers/quillbrook.thumbnailer \
         share/man/man1/quillbrook.1.gz share/man/man1/quillbrook-reg.1.gz share/man/man1/quillbrook-thumbnailer.1.gz; do
  [ -s "$dest/$f" ] || { echo "missing: $f"; fail=1; }
done
for size in 16 22 24 32 48 64 128 256; do
  png=$dest/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -s "$png" ] || { echo "missing: icon ${size}x${size}"; fail=1; continue; }
  # The PNG header's width and height (bytes 17-24) say the size.
  dims=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
  be="0 0 $((size / 256)) $((size % 256))"
  [ "$dims" = "$be $be" ] || { echo "icon ${size}x${size} is $dims"; fail=1; }
done
entry=$dest/share/applications/$id.desktop
for key in Exec=quillbrook TryExec=quillbrook Icon=$id Categories= Keywords=; do
  grep -q "^$key" "$entry" || { echo "desktop entry lacks $key"; fail=1; }
done
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$dest/share/metainfo/$id.metainfo.xml" \
  || { echo "metainfo does not name the desktop entry"; fail=1; }
# The helpers users never start stay out of PATH.
for f in quillbrook-renderd quillbrook-winereg64.exe quillbrook-winereg32.exe; do
  [ -e "$dest/bin/$f" ] && { echo "$f is in bin/, not libexec/quillbrook/"; fail=1; }
done
[ -x "$build/tools/renderd/quillbrook-renderd" ] && [ ! -x "$dest/libexec/quillbrook/quillbrook-renderd" ] \
  && { echo "missing: libexec/quillbrook/quillbrook-renderd"; fail=1; }
exit $fail
