#!/usr/bin/env bash
# Builds, then runs the benchmarks: the call overhead of the exports against
# direct calls of the stand-in driver, with the adapter's heap use per shape
# of call (a Windows program, under Wine), the 64-bit exports' round trip
# through the 32-bit helper against its floor, shared blocks and reads of the
# driver's memory in both builds, calls from a web page through the local
# service (headless Chromium), and the short-string conversions
# against memcpy of the same bytes (native, Google Benchmark).
#   tools/bench.sh [--quick] [calls-per-round]    default 10000 calls in each of
#   101 rounds; --quick: 2000 calls in each of 5 (bench.exe only)
# Exits nonzero when either program fails (bench.exe: the heap use is not as
# expected); the timing targets it prints are reported, not enforced.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ -f "$here/build/CMakeCache.txt" ] || cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build"

status=0
echo
echo "== call overhead of the exports, under Wine (build/win/bench/bench.exe)"
"$here/tools/wine-run.sh" "$here/build/win/bench/bench.exe" "$@" || status=1

echo
echo "== 64-bit exports through the 32-bit helper, under wine64 (build/win64/bench/bench64.exe)"
"$here/tools/wine-run.sh" "$here/build/win64/bench/bench64.exe" || status=1

echo
echo "== shared blocks and reads of the driver's memory, 32-bit under Wine and 64-bit under wine64 (build/win/bench/block_bench.exe, build/win64/bench/block_bench64.exe)"
"$here/tools/wine-run.sh" "$here/build/win/bench/block_bench.exe" || status=1
"$here/tools/wine-run.sh" "$here/build/win64/bench/block_bench64.exe" || status=1

echo
echo "== calls from a web page through kevrad2c-server.exe under wine64, headless Chromium (tests/web)"
if [ -f "$here/build/win64/bin/kevrad2c-server.exe" ]; then
    KEVRA_BUILD="$here/build" bash "$here/tests/web/run.sh" "$here/build" "$here/tests/web/service.sh" \
        "$here/build/web-test/bench" --bench 2000 --bench-only || status=1
else
    echo "not built: build/win64/bin/kevrad2c-server.exe"
fi

echo
echo "== short-string conversions against memcpy, native (build/bench/conversion_bench)"
if [ -x "$here/build/bench/conversion_bench" ]; then
    "$here/build/bench/conversion_bench" || status=1
else
    echo "not built: needs libbenchmark-dev and include(cmake/bench-native.cmake) in cmake/native.cmake"
    status=1
fi
exit $status
