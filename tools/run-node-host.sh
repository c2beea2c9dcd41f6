#!/usr/bin/env bash
# Runs a JavaScript host program on the 64-bit Windows Node.js under wine64,
# with koffi (`require('koffi')`) and the DLLs of one or more folders.
#   tools/run-node-host.sh [--package <kevrad2c-*.tgz>] <script.js> <dll dir[:dir...]> <output file> [script args...]
# The folders come first on the program's PATH; the first is in KEVRA_DLL_DIR
# (as a Windows path). With --package, npm first installs the package from
# the tarball into a fresh project, <output file without .txt>.project/, as
# for Windows x64 (npm then brings the real koffi with its Windows x64 module,
# from the registry or its cache), and the script finds `kevrad2c` and `koffi`
# there; none of the folders may hold a kevrad2c.dll then. Exit code: the
# program's (124: timed out).
set -euo pipefail
package=
if [ "${1:-}" = "--package" ]; then package="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2; fi
if [ $# -lt 3 ]; then
    echo "usage: $0 [--package <kevrad2c-*.tgz>] <script.js> <dll dir[:dir...]> <output file> [script args...]" >&2
    exit 2
fi
source "$(dirname "${BASH_SOURCE[0]}")/win64-host-env.sh"
script="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
use_dll_dirs "$2"
out="$3"
shift 3
mkdir -p "$(dirname "$out")"
modules="$runtimes/node_modules"
if [ -n "$package" ]; then
    no_adapter_in_dll_dirs
    project="$(cd "$(dirname "$out")" && pwd)/$(basename "$out" .txt).project"
    rm -rf "$project"
    mkdir -p "$project"
    echo '{"name": "host", "version": "1.0.0", "private": true}' >"$project/package.json"
    start=$SECONDS
    (cd "$project" && npm install --os=win32 --cpu=x64 --prefer-offline --no-audit --no-fund --no-update-notifier \
                         --loglevel=error "$package" >/dev/null)
    echo "npm installed $(basename "$package") for win32 x64 in $((SECONDS - start)) s:" \
         "$(cd "$project/node_modules" && echo kevrad2c koffi @koromix/*)"
    modules="$project/node_modules"
fi
export NODE_SKIP_PLATFORM_CHECK=1 NODE_PATH="$(win_path "$modules")"
run_host "node $(basename "$script")" "$out" "$runtimes/node/bin/node.exe" "$(win_path "$script")" "$@"
