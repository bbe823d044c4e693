#!/bin/sh
# Every program Quillbrook installs answers --help and --version on standard output with
# status 0, without a display (so without opening a window), and every --version names the
# one version users see: the metainfo's release and the package's changelog. Each manual
# page formats without a warning, names its program and tells of every option --help shows.
#   check-programs.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
src=$2
fail=0
say() { echo "$*"; fail=1; }

release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$src/assets/desktop/org.quillbrook.Quillbrook.metainfo.xml" | head -1)
[ -n "$release" ] || say "the metainfo names no release"
changelog=$(sed -n '1s/^quillbrook (\([^)]*\)).*/\1/p' "$build/packaging/changelog")
[ "$changelog" = "$release" ] || say "changelog version '$changelog' is not the metainfo's release '$release'"

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# No display at all, and Qt told to use X11: a program that made a window would fail here.
run() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@" >"$out" 2>"$err"; }

for program in app/quillbrook tools/thumbnailer/quillbrook-thumbnailer tools/reg/quillbrook-reg \
               tools/renderd/quillbrook-renderd; do
  name=${program##*/}
  exe=$build/$program
  if [ ! -x "$exe" ]; then
    # The refiner is built only where WebKitGTK is.
    [ "$name" = quillbrook-renderd ] && continue
    say "$name: not built"; continue
  fi
  run "$exe" --version; status=$?
  [ $status -eq 0 ] || say "$name --version: status $status: $(cat "$err")"
  [ "$(cat "$out")" = "$name $release" ] || say "$name --version printed '$(cat "$out")', not '$name $release'"
  for help in --help -h; do
    run "$exe" $help; status=$?
    [ $status -eq 0 ] || say "$name $help: status $status: $(cat "$err")"
    grep -qi "^usage:" "$out" && grep -q "$name" "$out" || say "$name $help: no usage on standard output"
    grep -q -- "--version" "$out" || say "$name $help does not tell of --version"
  done
  [ "$name" = quillbrook-renderd ] && continue # a helper users never start: no page

  page=$build/docs/man/$name.1
  [ -s "$page" ] || { say "$name: no manual page at $page"; continue; }
  MANWIDTH=80 LC_ALL=C.UTF-8 man -l --warnings "$page" >"$out" 2>"$err"; status=$?
  [ $status -eq 0 ] || say "man -l $page: status $status"
  [ -s "$err" ] && say "man -l $page warns: $(cat "$err")"
  grep -q "^ *$name - " "$out" || say "$name.1 has no NAME line for $name"
  # Every long option the program's --help names is told of in its page.
  for option in $(run "$exe" --help; grep -o -- '--[a-z][a-z-]*' "$out" | sort -u); do
    MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q -- "$option" || say "$name.1 does not tell of $option"
  done
done
[ $fail -eq 0 ] && echo "every program answers --help and --version ($release); the manual pages format cleanly"
exit $fail
