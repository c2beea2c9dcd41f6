#!/usr/bin/env bash
# Runs the browser tests (browser_tests.js) with Debian's Chromium, driven by
# playwright-core from the npm registry, fetched once at a pinned version into
# <build>/cache/web-test; or, with "types", type-checks types_check.ts against
# the module's declarations with TypeScript from the same place.
#   tests/web/run.sh <build dir> <mock|service script> <work dir> [--bench <calls>] [--bench-only]
#   tests/web/run.sh <build dir> types
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
shift
modules="$build/cache/web-test"
# playwright-core drives Chromium; ws serves the stand-in service in Node.js; typescript checks the declarations.
pins=(playwright-core@1.64.1 ws@8.18.3 typescript@5.9.3)
# One install at a time: the web tests may start together.
mkdir -p "$(dirname "$modules")"
exec 9>"$modules.lock"
flock 9
if [ ! -f "$modules/pins" ] || [ "$(cat "$modules/pins")" != "${pins[*]}" ]; then
    rm -rf "$modules"
    mkdir -p "$modules"
    echo '{"private": true}' > "$modules/package.json"
    npm install --prefix "$modules" --no-audit --no-fund --no-update-notifier --ignore-scripts -q "${pins[@]}"
    echo "${pins[*]}" > "$modules/pins"
fi
flock -u 9
if [ "$1" = types ]; then
    exec "$modules/node_modules/.bin/tsc" --noEmit --strict --target es2022 --module es2022 --moduleResolution bundler \
        --lib es2022,dom "$here/types_check.ts"
fi
command -v "${KEVRA_CHROMIUM:-chromium}" >/dev/null || { echo "no chromium (Debian package chromium; tools/setup.sh installs it for the test command)"; exit 1; }
NODE_PATH="$modules/node_modules" exec node "$here/browser_tests.js" "$@"
