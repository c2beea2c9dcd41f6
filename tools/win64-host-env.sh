# Sourced by tools/run-dotnet-host.sh and tools/run-node-host.sh: the Wine
# settings of tools/wine-run.sh for 64-bit host programs run natively by
# wine64, the runtimes from tools/win64-runtimes.sh, and run_host, which runs
# one program with its output in a file.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QEMU_RESERVED_VA=0x7fff0000     # for 32-bit programs the host starts (under qemu)
export WINEPREFIX="${KEVRA_WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
unset DISPLAY
"$here/tools/wine-run.sh" --prefix
runtimes="$(bash "$here/tools/win64-runtimes.sh")"

# The Windows name of an absolute path: Wine maps drive Z: to /.
win_path() {
    case "$1" in
        /*) printf 'Z:%s' "${1//\//\\}" ;;
        *) echo "win_path: not an absolute path: $1" >&2; return 2 ;;
    esac
}

# Takes the folders with the DLLs the host loads, separated by ':' (say the
# adapter's and the driver's): they go first on the program's PATH, in that
# order, so that a load by plain name finds them; the first is also in
# KEVRA_DLL_DIR. The folders stay in dll_dirs.
use_dll_dirs() {
    local dir list
    dll_dirs=()
    IFS=: read -r -a dll_dirs <<<"$1"
    for dir in "${dll_dirs[@]}"; do
        list="${list:+$list;}$(win_path "$(cd "$dir" && pwd)")"
    done
    export KEVRA_DLL_DIR="${list%%;*}" WINEPATH="$list${WINEPATH:+;$WINEPATH}"
}

# For a host that must load the adapter from a package: fails when a folder
# given to use_dll_dirs holds a kevrad2c.dll, which the host could take instead.
no_adapter_in_dll_dirs() {
    local dir
    for dir in "${dll_dirs[@]}"; do
        if [ -e "$dir/kevrad2c.dll" ]; then
            echo "$dir holds a kevrad2c.dll: the host must find the package's own" >&2
            return 1
        fi
    done
}

# run_host <label> <output file> <program.exe> [args...]
# Runs the program under wine64 with standard output and error in the file (the
# runtimes need a file there, not a pipe), cut off after KEVRA_HOST_SECONDS
# (default 120), then shows the file and how the run ended. Returns the
# program's exit code (124 for a timeout).
run_host() {
    local label="$1" out="$2"
    shift 2
    local start end code
    start="$(date +%s%N)"
    set +e
    timeout -k 5 "${KEVRA_HOST_SECONDS:-120}" /usr/lib/wine/wine64 "$@" >"$out" 2>&1 </dev/null
    code=$?
    set -e
    end="$(date +%s%N)"
    cat "$out"
    local took
    took="$(awk -v ns="$((end - start))" 'BEGIN { printf "%.2f", ns / 1e9 }')"
    case "$code" in
        0) echo "$label: passed in $took s (output in $out)" ;;
        124|137) echo "$label: FAILED, no end after ${KEVRA_HOST_SECONDS:-120} s (output in $out)" ;;
        *) echo "$label: FAILED with exit code $code after $took s (output in $out)" ;;
    esac
    return "$code"
}
