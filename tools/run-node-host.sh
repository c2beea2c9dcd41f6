#!/usr/bin/env bash
# Runs a JavaScript host program on the 64-bit Windows Node.js under wine64,
# with koffi (`require('koffi')`) and the DLLs of one or more folders.
#   tools/run-node-host.sh <script.js> <dll dir[:dir...]> <output file> [script args...]
# The folders come first on the program's PATH; the first is in KEVRA_DLL_DIR
# (as a Windows path). Exit code: the program's (124: timed out).
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: $0 <script.js> <dll dir[:dir...]> <output file> [script args...]" >&2
    exit 2
fi
source "$(dirname "${BASH_SOURCE[0]}")/win64-host-env.sh"
script="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
use_dll_dirs "$2"
out="$3"
shift 3
mkdir -p "$(dirname "$out")"
export NODE_SKIP_PLATFORM_CHECK=1 NODE_PATH="$(win_path "$runtimes/node_modules")"
run_host "node $(basename "$script")" "$out" "$runtimes/node/bin/node.exe" "$(win_path "$script")" "$@"
