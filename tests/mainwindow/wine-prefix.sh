#!/bin/sh
# The Wine prefix that the tests against a real wineserver share: made once per test run
# ("setup WINE_RUN"), removed at the end ("cleanup"). WINEPREFIX, HOME and WINEARCH come from
# the test. WINE_RUN is qb-wine-run, which starts Wine as Quillbrook does: where the machine
# cannot run Wine's 32-bit loader, the 64-bit loader itself.
set -eu
case "${1:-}" in
setup)
    wine_run=${2:?usage: $0 setup WINE_RUN}
    if ! command -v wineserver >/dev/null; then
        echo "wine is not installed; scripts/setup installs it" >&2
        exit 1
    fi
    status=0
    "$wine_run" --check || status=$?
    if [ "$status" -ne 0 ]; then
        # A 32-bit prefix where Wine cannot run one: its tests skip with the reason above.
        if [ "$status" -eq 77 ] && [ "${WINEARCH:-}" = win32 ]; then
            exit 0
        fi
        exit 1
    fi
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$HOME"
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$wine_run" wineboot.exe -i >/dev/null 2>&1
    # The server that wineboot started writes the registry files when it ends.
    wineserver -w
    test -f "$WINEPREFIX/user.reg" || { echo "wineboot made no user.reg" >&2; exit 1; }
    ;;
cleanup)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
*)
    echo "usage: $0 setup WINE_RUN | cleanup" >&2
    exit 2
    ;;
esac
