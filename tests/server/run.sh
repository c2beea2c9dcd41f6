#!/usr/bin/env bash
# Lays out the web service beside the 64-bit DLL, its helper, the stand-in
# driver and its hook, then runs the Node.js client's tests against it.
#   tests/server/run.sh <build folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
t="$build/server-tests"
mkdir -p "$t"
cp "$build/win64/bin/kevrad2c.dll" "$build/win64/bin/kevrad2c-helper32.exe" "$build/server/kevrad2c-server.exe" \
   "$build/win/standin/kevra.dll" "$build/win/standin/kevra_standin_hook.dll" "$build/win64/tests/launch_server.exe" "$t/"
rm -f "$t"/trace-*.txt
export NODE_PATH=/usr/share/nodejs
# The real 64-bit Windows Node.js, where the host tests fetched it: a client that Wine attributes.
windows_node="$build/cache/win64-runtimes/node/bin/node.exe"
[ -f "$windows_node" ] && export KEVRA_WINDOWS_NODE="$windows_node"
exec node "$here/tests/server/server_tests.js" "$t"
