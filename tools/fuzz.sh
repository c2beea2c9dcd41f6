#!/usr/bin/env bash
# A long fuzz run: tools/fuzz.sh [seconds each, default 600] [bridge|request, default both]
#   bridge: the bridge's portable logic (conversions, the suffix rule, records)
#   request: the web service's request reader
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
cmake --build "$here/build" --target fuzzers
run() {  # name max_len seeds
    mkdir -p "$here/build/$1-corpus"
    "$here/build/fuzz/$1" -max_total_time="$seconds" -max_len="$2" -print_final_stats=1 \
        "$here/build/$1-corpus" "$here/tests/fuzz/$3"
}
case "${2:-both}" in
    bridge) run fuzz_bridge 600 corpus ;;
    request) run fuzz_request 4096 request-corpus ;;
    both) run fuzz_bridge 600 corpus && run fuzz_request 4096 request-corpus ;;
    *) echo "usage: tools/fuzz.sh [seconds] [bridge|request|both]" >&2; exit 2 ;;
esac
