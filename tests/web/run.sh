#!/usr/bin/env bash
# Runs the browser tests (browser_tests.js) with Debian's Chromium, driven by
# playwright-core from the npm registry, fetched once at a pinned version into
# <build>/cache/web-test.
#   tests/web/run.sh <build dir> <mock|service script> <work dir> [--bench <calls>]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
shift
modules="$build/cache/web-test"
# playwright-core drives Chromium; ws serves the stand-in service in Node.js.
pins=(playwright-core@1.64.1 ws@8.18.3)
if [ ! -f "$modules/pins" ] || [ "$(cat "$modules/pins")" != "${pins[*]}" ]; then
    rm -rf "$modules"
    mkdir -p "$modules"
    echo '{"private": true}' > "$modules/package.json"
    npm install --prefix "$modules" --no-audit --no-fund --no-update-notifier --ignore-scripts -q "${pins[@]}"
    echo "${pins[*]}" > "$modules/pins"
fi
command -v "${KEVRA_CHROMIUM:-chromium}" >/dev/null || { echo "no chromium (Debian package chromium; tools/setup.sh installs it for the test command)"; exit 1; }
NODE_PATH="$modules/node_modules" exec node "$here/browser_tests.js" "$@"
