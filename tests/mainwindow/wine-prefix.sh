#!/bin/sh
# The Wine prefix that the tests against a real wineserver share: made once per test run
# ("setup"), removed at the end ("cleanup"). WINEPREFIX and HOME come from the test.
set -eu
case "${1:-}" in
setup)
    if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
        echo "wine is not installed; scripts/setup installs it" >&2
        exit 1
    fi
    if [ "${WINEARCH:-}" = win32 ] && [ -e /usr/lib/wine/wine64 ] && [ ! -x /usr/lib/wine/wine ]; then
        # The tests skip, naming the package; nothing to make.
        echo "a 32-bit prefix (WINEARCH=win32) needs Debian's wine32 package (i386 multiarch); scripts/setup installs it where the machine allows" >&2
        exit 0
    fi
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$HOME"
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    # The server that wineboot started writes the registry files when it ends.
    wineserver -w
    test -f "$WINEPREFIX/user.reg" || { echo "wineboot made no user.reg" >&2; exit 1; }
    ;;
cleanup)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
*)
    echo "usage: $0 setup|cleanup" >&2
    exit 2
    ;;
esac
