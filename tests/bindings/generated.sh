#!/usr/bin/env bash
# The checked-in declarations under bindings/ against what tools/print_bindings
# prints from the entry list today.
#   tests/bindings/generated.sh <print_bindings> [--update]
# --update rewrites the checked-in files instead of comparing.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
generator="$1"
files=(
    "csharp bindings/csharp/Kevrad2c.cs"
    "python bindings/python/kevrad2c.py"
    "node   bindings/node/kevrad2c.js"
    "dts    bindings/node/kevrad2c.d.ts"
)
status=0
for row in "${files[@]}"; do
    read -r lang path <<<"$row"
    if [ "${2:-}" = "--update" ]; then
        "$generator" "$lang" > "$src/$path"
        echo "wrote $path"
    elif ! diff -u "$src/$path" <("$generator" "$lang") > /tmp/kevra-bindings-diff.$$; then
        echo "FAIL: $path differs from 'print_bindings $lang' (run tests/bindings/generated.sh <print_bindings> --update):"
        head -40 /tmp/kevra-bindings-diff.$$
        status=1
    else
        echo "ok: $path"
    fi
done
rm -f /tmp/kevra-bindings-diff.$$
exit $status
