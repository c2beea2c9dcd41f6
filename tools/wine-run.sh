#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine on this x86_64 Linux machine, with
# the settings that make a process start take about a second under qemu.
#   tools/wine-run.sh program.exe [args...]
#   tools/wine-run.sh --prefix        create the Wine prefix only
#   tools/wine-run.sh --start-server  keep a wineserver up between programs
#   tools/wine-run.sh --stop-server
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QEMU_RESERVED_VA=0x7fff0000
export WINEPREFIX="${KEVRA_WINEPREFIX:-$here/build/wineprefix}"
# Wine's own chatter is off, but the loader's errors stay on: a program that
# cannot start because a library is missing says which one.
export WINEDEBUG=-all,err+module
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
unset DISPLAY

# Leaves out the loader's one warning that every run under QEMU_RESERVED_VA gives.
quiet() {
    grep -a --line-buffered -v -e "err:module:check_vmsplit" -e "^Wine requires a 3G/1G user/kernel memory split" || true
}

make_prefix() {
    [ -e "$WINEPREFIX/.ready" ] && return 0
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if [ ! -e "$WINEPREFIX/.ready" ]; then
        /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
        /usr/lib/wine/wineserver -w
        touch "$WINEPREFIX/.ready"
    fi
    flock -u 9
}

case "${1:-}" in
    --prefix) make_prefix ;;
    --start-server) make_prefix; /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true ;;
    --stop-server) /usr/lib/wine/wineserver -k 2>/dev/null || true ;;
    "") echo "usage: $0 program.exe [args...]" >&2; exit 2 ;;
    *)  make_prefix
        # A server started by this run's wine, and the services that the first
        # program of a new server starts (services.exe, plugplay.exe, ...),
        # would hold this run's output pipe open for as long as another
        # program keeps the server up (a two-minute test beside this one):
        # start both apart, one run at a time.
        exec 8>"$WINEPREFIX.server.lock"
        flock 8
        if /usr/lib/wine/wineserver -p3 </dev/null >/dev/null 2>&1; then
            WINEDEBUG=-all /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
        fi
        flock -u 8
        exec 8>&-
        # KEVRA_RETRY_EMULATOR_CRASH=N (at most 3) runs the program again when the
        # emulator itself died under it: qemu's or Wine's own message ("qemu: uncaught
        # target signal", "wine client error:"), or, with KEVRA_ATTEMPT_SECONDS set, the
        # time limit reached before the program printed anything. 32-bit Wine under
        # qemu-user does that now and then. A crash that the program reported itself
        # ("CRASH: exception") or any failure it printed is never run again.
        reruns="${KEVRA_RETRY_EMULATOR_CRASH:-0}"
        [ "$reruns" -gt 3 ] && reruns=3
        rerun=0
        while :; do
            out="$(mktemp)"
            set +e
            if [ -n "${KEVRA_ATTEMPT_SECONDS:-}" ]; then
                timeout -k 5 "$KEVRA_ATTEMPT_SECONDS" wine "$@" 2>&1 | quiet | tee "$out"
            else
                wine "$@" 2>&1 | quiet | tee "$out"
            fi
            code=${PIPESTATUS[0]}
            set -e
            cause=""
            if ! grep -q "CRASH: exception" "$out"; then
                if [ "$code" -ne 0 ] && grep -qE "qemu: uncaught target signal|wine client error:" "$out"; then
                    cause="the emulator died: $(grep -m1 -E "qemu: uncaught target signal|wine client error:" "$out")"
                elif [ -n "${KEVRA_ATTEMPT_SECONDS:-}" ] && { [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; } && [ ! -s "$out" ]; then
                    cause="no output within ${KEVRA_ATTEMPT_SECONDS} s: the emulator hung"
                fi
            fi
            rm -f "$out"
            if [ -n "$cause" ] && [ "$rerun" -lt "$reruns" ]; then
                rerun=$((rerun + 1))
                echo "wine-run: rerun $rerun of at most $reruns (exit $code; $cause)"
                continue
            fi
            [ -n "$cause" ] && echo "wine-run: giving up after $rerun reruns ($cause)"
            exit "$code"
        done ;;
esac
