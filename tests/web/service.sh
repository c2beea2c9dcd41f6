#!/usr/bin/env bash
# Starts kevrad2c-server.exe under wine64 for the browser tests, with the
# 64-bit adapter and its helper beside it and the recording stand-in driver on
# the search path: the machine's configuration in the Wine prefix lists the
# origins given and accepts peers that the system cannot attribute (the
# browser is a Linux process here). The stand-in records every call in
# trace.txt beside the log, and holds StartSignWithImage as a dialog that
# waits on the pad.
#   tests/web/service.sh <port> <log file> <origin>...
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KEVRA_BUILD:-$here/build}"
port="$1"
log="$2"
shift 2
prefix="${KEVRA_WINEPREFIX:-$build/wineprefix}"
"$here/tools/wine-run.sh" --prefix
config="$prefix/drive_c/ProgramData/kevrad2c"
mkdir -p "$config"
origins="$(printf '"%s",' "$@")"
printf '{"port": %s, "origins": [%s], "allowUnattributedPeer": true}\n' "$port" "${origins%,}" > "$config/server.json"
trace="$(dirname "$(readlink -f "$log")")/trace.txt"
export KEVRA_STANDIN_TRACE="Z:${trace//\//\\}"
export KEVRA_STANDIN_HOLD=StartSignWithImage
export WINEPATH="Z:${build//\//\\}\\win\\standin"
exec "$here/tools/wine-run.sh" "$build/win64/bin/kevrad2c-server.exe"
