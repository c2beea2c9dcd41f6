#!/usr/bin/env bash
# Installs what is needed, builds everything and runs all tests, native and
# Windows (under Wine), through ctest; then prints the size of each package
# in build/packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KEVRA_SETUP_TESTS=1 bash "$here/tools/build.sh" --no-run
cd "$here/build"
status=0
ctest --output-on-failure -j2 || status=$?
if [ -f packages/packages.txt ]; then
    echo "packages:"
    while read -r package; do
        printf '  %8d bytes  %s\n' "$(stat -c %s "$package")" "${package#"$here"/}"
    done <packages/packages.txt
fi
exit "$status"
