#!/bin/bash
# Builds the Debian package from this build tree and checks it as Debian would: its
# metadata and contents, lintian with no error or warning, the desktop entry and the
# metainfo as their validators see them. Then installs it (as root, with apt-get; else
# unpacked into a throwaway root), starts quillbrook --version and quillbrook-thumbnailer
# on a page from there, and removes it again, leaving nothing behind.
#   check-deb.sh BUILD_DIR SOURCE_DIR
set -u
build=$(realpath "$1")
src=$(realpath "$2")
fail=0
say() { echo "FAIL: $*"; fail=1; }
step() { echo "== $*"; }
id=org.quillbrook.Quillbrook

# One run at a time on this machine: two would install and remove the same package.
exec 9>/tmp/quillbrook-deb-test.lock
flock -w 3600 9 || { echo "another package test holds /tmp/quillbrook-deb-test.lock"; exit 1; }

work=$(mktemp -d)
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=600 quillbrook >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$src/assets/desktop/$id.metainfo.xml" | head -1)

step "cpack -G DEB"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/out/quillbrook_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no quillbrook_*.deb"; exit 1; }
[ "$(basename "$deb")" = "quillbrook_${version}_$(dpkg --print-architecture).deb" ] \
  || say "package file $(basename "$deb"), not of version $version"

step "dpkg-deb -I"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillbrook ] || say "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || say "Version is '$(field Version)', the metainfo's release is '$version'"
# Depends comes from the programs' shared libraries (dpkg-shlibdeps), with versions.
for lib in libc6 libqt6widgets6 libqt6gui6 liblitehtml0 libseccomp2; do
  field Depends | grep -Eq "(^|, )$lib \(>= " || say "Depends lacks a versioned $lib: $(field Depends)"
done
field Recommends | grep -Eq '(^|, )wine(,|$)' || say "Recommends lacks wine: $(field Recommends)"

step "dpkg-deb -c"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
expected="/usr/bin/quillbrook /usr/bin/quillbrook-thumbnailer /usr/bin/quillbrook-reg
  /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/thumbnailers/quillbrook.thumbnailer
  /usr/share/man/man1/quillbrook.1.gz /usr/share/man/man1/quillbrook-reg.1.gz
  /usr/share/man/man1/quillbrook-thumbnailer.1.gz
  /usr/share/doc/quillbrook/copyright /usr/share/doc/quillbrook/changelog.gz"
for size in 16 22 24 32 48 64 128 256; do
  expected="$expected /usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
done
# The helpers come where they were built: the refiner with WebKitGTK, the Windows
# programs with the MinGW cross compilers.
[ -x "$build/tools/renderd/quillbrook-renderd" ] && expected="$expected /usr/libexec/quillbrook/quillbrook-renderd"
for bits in 64 32; do
  [ -f "$build/platform/registry/wine-helper/quillbrook-winereg$bits.exe" ] \
    && expected="$expected /usr/libexec/quillbrook/quillbrook-winereg$bits.exe"
done
for f in $expected; do
  grep -qx "$f" "$work/contents" || say "the package lacks $f"
done
grep -v '/$' "$work/contents" | grep -v -e '^/usr/bin/' -e '^/usr/libexec/quillbrook/' -e '^/usr/share/' \
  && say "files outside /usr/bin, /usr/libexec/quillbrook and /usr/share (above)"

step "lintian"
lintian --fail-on error,warning "$deb" 2>"$work/lintian.err" || { cat "$work/lintian.err"; say "lintian"; }

step "desktop-file-validate, appstreamcli validate"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/$id.desktop" >"$work/dfv" 2>&1
[ -s "$work/dfv" ] && { cat "$work/dfv"; say "desktop-file-validate has something to say"; }
main=$(sed -n 's/^Categories=//p' "$work/root/usr/share/applications/$id.desktop" | tr ';' '\n' \
       | grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility')
[ "$main" = 1 ] || say "the desktop entry names $main main categories, not one"
appstreamcli validate --no-net --strict "$work/root/usr/share/metainfo/$id.metainfo.xml" >"$work/asv" 2>&1 \
  || { cat "$work/asv"; say "appstreamcli validate"; }
# The screenshots are the pictures of docs/.
for shot in $(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$work/root/usr/share/metainfo/$id.metainfo.xml"); do
  [ -f "$src/docs/$shot" ] || say "screenshot $shot is not in docs/"
done

# A page for the thumbnailer: a blue background over a white page.
cat >"$work/page.htm" <<'HTML'
<html><body style="background:#2040c0;margin:0"><p style="color:white">Stationery</p></body></html>
HTML
# Runs the installed programs in $1 (a root: / or the throwaway one).
check_programs() {
  local root=$1
  local got
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/quillbrook" --version 2>&1)
  [ "$got" = "quillbrook $version" ] || say "$root/usr/bin/quillbrook --version: '$got'"
  rm -f "$work/page.png"
  (cd "$work" && env -u DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/quillbrook-thumbnailer" -s 64 page.htm page.png) \
    || say "$root/usr/bin/quillbrook-thumbnailer failed"
  file "$work/page.png" 2>/dev/null | grep -q 'PNG image data, 48 x 64' \
    || say "the installed thumbnailer wrote no 48 x 64 PNG: $(file "$work/page.png")"
  # --refined finds the refiner in /usr/libexec/quillbrook; told of a display that is not
  # there, the refiner starts and fails, where a missing one is "not installed".
  if grep -qx /usr/libexec/quillbrook/quillbrook-renderd "$work/contents"; then
    got=$(cd "$work" && env -u DISPLAY WAYLAND_DISPLAY=/nonexistent/quillbrook-test \
          "$root/usr/bin/quillbrook-thumbnailer" --refined -s 64 page.htm r.png 2>&1)
    echo "$got" | grep -q "not installed" && say "the installed thumbnailer does not find its refiner: $got"
  fi
}

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  if dpkg-query -W -f='${Status}' quillbrook 2>/dev/null | grep -q "install ok installed"; then
    echo "FAIL: quillbrook is installed on this machine already; the test installs and removes its own"
    exit 1
  fi
  step "apt-get install $deb"
  installed=1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "$deb" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; say "apt-get install"; }
  check_programs ""
  [ -n "$(dpkg -L quillbrook 2>/dev/null)" ] || say "dpkg -L quillbrook is empty after the install"

  step "apt-get remove --purge quillbrook"
  DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=600 quillbrook \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; say "apt-get remove"; }
  installed=0
  [ -z "$(dpkg -L quillbrook 2>/dev/null)" ] || say "dpkg -L quillbrook still lists files"
  # Nothing of the package stays behind: no file, and no folder of its own.
  while read -r f; do
    case $f in */) [ -d "$f" ] && ! dpkg -S "${f%/}" >/dev/null 2>&1 && say "left behind: $f" ;;
                *) [ -e "$f" ] && say "left behind: $f" ;;
    esac
  done < <(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -e quillbrook -e Quillbrook)
else
  echo "== not root: the package is not installed on this machine; its programs run from a throwaway root"
  check_programs "$work/root"
fi

[ $fail -eq 0 ] && echo "quillbrook_$version: contents, metadata, lintian, validators, install, run and removal all good"
exit $fail
