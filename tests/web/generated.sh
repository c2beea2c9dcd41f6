#!/usr/bin/env bash
# The checked-in browser module under bindings/web/ against what tools/print_web
# prints from the entry list today.
#   tests/web/generated.sh <print_web> [--update]
# --update rewrites the checked-in files instead of comparing.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
generator="$1"
files=(
    "js  bindings/web/kevrad2c-web.js"
    "dts bindings/web/kevrad2c-web.d.ts"
)
status=0
diff_file="$(mktemp)"
trap 'rm -f "$diff_file"' EXIT
for row in "${files[@]}"; do
    read -r what path <<<"$row"
    if [ "${2:-}" = "--update" ]; then
        "$generator" "$what" > "$src/$path"
        echo "wrote $path"
    elif ! diff -u "$src/$path" <("$generator" "$what") > "$diff_file"; then
        echo "FAIL: $path differs from 'print_web $what' (run tests/web/generated.sh <print_web> --update):"
        head -40 "$diff_file"
        status=1
    else
        echo "ok: $path"
    fi
done
exit $status
