#!/usr/bin/env bash
# The installed kit used as a host developer would use it: installs it into a
# fresh prefix and checks its layout, the stripped files and the symbols;
# builds hosts through the CMake package with a GNU toolchain (MinGW, which
# must get libkevrad2c.dll.a) and a Microsoft-style one (clang for
# i686-pc-windows-msvc with lld-link, which must get kevrad2c.lib), and one
# through pkg-config; runs them under Wine with the test double; compiles the
# README's sample; packs the three zips and checks what each holds.
#   tests/install/run.sh <windows build dir> <scratch dir>
# The build dir's toolchain tells the architecture: the 64-bit kit also holds
# the helper, and its hosts are built and run as 64-bit programs.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
win="$(cd "$1" && pwd)"
rm -rf "$2"
mkdir -p "$2"
work="$(cd "$2" && pwd)"
prefix="$work/prefix"
fail() { echo "FAIL: $*"; exit 1; }
if grep -q 'toolchain-x86_64' "$win/CMakeCache.txt"; then
    arch=win64; tp=x86_64-w64-mingw32; msvc_target=x86_64-pc-windows-msvc
    toolchain=toolchain-x86_64-mingw64.cmake; other_toolchain=toolchain-i686-mingw32.cmake
    runtime="bin/kevrad2c.dll bin/kevrad2c-helper32.exe test-double/kevra.dll"
else
    arch=win32; tp=i686-w64-mingw32; msvc_target=i686-pc-windows-msvc
    toolchain=toolchain-i686-mingw32.cmake; other_toolchain=toolchain-x86_64-mingw64.cmake
    runtime="bin/kevrad2c.dll test-double/kevra.dll"
fi
cc=$tp-gcc
# Puts what a host needs at run time beside it: the adapter (with its helper) and the test double.
place_runtime() { for f in $runtime; do cp "$prefix/$f" "$1/"; done; }

version="$(sed -n 's/^#define KEVRAD2C_VERSION "\([0-9.]*\)"$/\1/p' "$src/include/kevrad2c.h")"
[ -n "$version" ] || fail "no KEVRAD2C_VERSION in include/kevrad2c.h"

# ---- the installed tree ----------------------------------------------------
kit_files="README.txt LICENSE CHANGELOG.md bin/kevrad2c.dll include/kevrad2c.h
  lib/libkevrad2c.dll.a lib/kevrad2c.lib lib/kevrad2c.def lib/pkgconfig/kevrad2c.pc
  lib/cmake/kevrad2c/kevrad2cConfig.cmake lib/cmake/kevrad2c/kevrad2cConfigVersion.cmake
  lib/cmake/kevrad2c/kevrad2cTargets.cmake lib/cmake/kevrad2c/kevrad2cTargets-release.cmake examples/session.c
  examples/session.cs examples/session.js examples/session.py
  bindings/csharp/Kevrad2c.cs bindings/python/kevrad2c.py bindings/node/kevrad2c.js bindings/node/kevrad2c.d.ts"
[ "$arch" = win64 ] && kit_files="$kit_files bin/kevrad2c-helper32.exe bin/kevrad2c-server.exe
  bindings/web/kevrad2c-web.js bindings/web/kevrad2c-web.d.ts examples/web/index.html examples/web/sign.js"
dev_files="bin/kevradiag.exe test-double/kevra.dll test-double/README.txt"
symbols_files="bin/kevrad2c.dll.debug"

cmake --install "$win" --prefix "$prefix" >/dev/null
for f in $kit_files $dev_files $symbols_files; do
    [ -f "$prefix/$f" ] || fail "installed tree lacks $f"
done
echo "installed tree:"; (cd "$prefix" && find . -type f | sort | sed 's/^/  /')

# ---- stripped files, symbols beside them ---------------------------------------
sections() { $tp-objdump -h "$1" | awk '$1 ~ /^[0-9]+$/ {print $2}'; }
dll_sections="$(sections "$prefix/bin/kevrad2c.dll")"
symbol_sections="$(sections "$prefix/bin/kevrad2c.dll.debug")"
grep -qx '.gnu_debuglink' <<<"$dll_sections" || fail "kevrad2c.dll has no .gnu_debuglink"
! grep -q '^.debug_' <<<"$dll_sections" || fail "kevrad2c.dll still holds debug sections"
grep -qx '.debug_info' <<<"$symbol_sections" || fail "kevrad2c.dll.debug holds no .debug_info"
# The link holds the file name, NUL padding and a checksum.
$tp-objcopy --dump-section .gnu_debuglink="$work/debuglink" "$prefix/bin/kevrad2c.dll" "$work/dll.tmp"
link_target="$(head -c 18 "$work/debuglink")"
[ "$link_target" = "kevrad2c.dll.debug" ] || fail "the DLL's debug link names \"$link_target\""
diag_symbols="$($tp-nm "$prefix/bin/kevradiag.exe" 2>&1 || true)"
grep -q 'no symbols' <<<"$diag_symbols" || fail "kevradiag.exe is not stripped"
echo "stripped: kevrad2c.dll ($(stat -c %s "$prefix/bin/kevrad2c.dll") bytes, debug link to kevrad2c.dll.debug," \
     "$(stat -c %s "$prefix/bin/kevrad2c.dll.debug") bytes), kevradiag.exe ($(stat -c %s "$prefix/bin/kevradiag.exe") bytes)"

# ---- hosts through the CMake package ---------------------------------------------
# Configures and builds tests/install/host with a toolchain file, as the README
# says (kevrad2c_DIR), checks which import library the package handed over,
# and runs the host under Wine beside the adapter and the test double.
#   cmake_host <name> <toolchain file> <expected import library> [cmake arguments...]
cmake_host() {
    local dir="$work/$1" log
    log="$(cmake -S "$src/tests/install/host" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$2" \
                 -Dkevrad2c_DIR="$prefix/lib/cmake/kevrad2c" "${@:4}" 2>&1)" || fail "$1 host: configuring failed:"$'\n'"$log"
    log="$(cmake --build "$dir" 2>&1)" || fail "$1 host: building failed:"$'\n'"$log"
    local implib
    implib="$(cat "$dir/import-library.txt")"
    [ "$implib" = "$prefix/lib/$3" ] || fail "$1 host: the package handed over $implib, expected lib/$3"
    place_runtime "$dir"
    echo "$1 host: linked against lib/$3"
}
# Runs a host under Wine; prints what the host printed and "exit <code>" last.
# Lines that Wine itself writes ("wine: ...", "0123:err:...") come from Wine's
# own processes as well as the host's, and are shown apart, on stderr: a
# fault of the host still shows in its output and exit code.
run_host() {  # <exe>
    local all
    set +e
    all="$("$src/tools/wine-run.sh" "$1" | tr -d '\r'; echo "exit ${PIPESTATUS[0]}")"
    set -e
    grep -E '^(wine: |[0-9a-f]{4}:(err|fixme|warn|trace):)' <<<"$all" | sed 's/^/  wine noise: /' >&2 || true
    grep -vE '^(wine: |[0-9a-f]{4}:(err|fixme|warn|trace):)' <<<"$all" || true
}
expected='initialize=1 pad=1 "USB\STANDIN-PAD-0001" frame=14'

cmake_host mingw "$src/cmake/$toolchain" libkevrad2c.dll.a
out="$(run_host "$work/mingw/host.exe")"
echo "mingw host: $out"
[ "$out" = "$expected"$'\nexit 0' ] || fail "mingw host printed: $out"

# The Microsoft-style host has no C runtime here: it reports through its exit code (42: bound).
cmake_host msvc "$src/tests/install/clang-msvc.cmake" kevrad2c.lib -DKEVRA_MSVC_TARGET=$msvc_target
out="$(run_host "$work/msvc/host.exe")"
echo "msvc-style host: $out"
[ "$out" = "exit 42" ] || fail "the host linked against kevrad2c.lib ended with: $out"

# A project of the other architecture is turned away with a message that says why.
set +e
out="$(cmake -S "$src/tests/install/host" -B "$work/wrong-arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$other_toolchain" \
             -Dkevrad2c_DIR="$prefix/lib/cmake/kevrad2c" 2>&1)"
code=$?
set -e
[ "$code" != 0 ] && tr -s " \n" "  " <<<"$out" | grep "is the $arch one" >/dev/null || fail "a project of the other architecture got no clear refusal:"$'\n'"$out"
echo "other architecture: refused with a message"

# ---- a host through pkg-config --------------------------------------------------
pc() { PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config "$@"; }
pc_version="$(pc --modversion kevrad2c)"
[ "$pc_version" = "$version" ] || fail "pkg-config gives version $pc_version, expected $version"
mkdir -p "$work/pkgconfig"
# shellcheck disable=SC2046  # the flags are words
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror $(pc --cflags kevrad2c) \
    "$src/tests/install/host/host.c" $(pc --libs kevrad2c) -static -o "$work/pkgconfig/host.exe" \
    || fail "a host does not build with the flags from pkg-config: $(pc --cflags --libs kevrad2c)"
# A sysroot pointing at the kit does not prefix the kit's own paths a second time.
sysroot_flags="$(PKG_CONFIG_SYSROOT_DIR="$prefix" pc --cflags --libs kevrad2c)"
[ "$sysroot_flags" = "$(pc --cflags --libs kevrad2c)" ] || fail "with PKG_CONFIG_SYSROOT_DIR: $sysroot_flags"
place_runtime "$work/pkgconfig"
out="$(run_host "$work/pkgconfig/host.exe")"
echo "pkg-config host: $out"
[ "$out" = "$expected"$'\nexit 0' ] || fail "pkg-config host printed: $out"

# The same flags with a compiler of the other architecture stop at the header's message.
other_cc=x86_64-w64-mingw32-gcc
[ "$arch" = win64 ] && other_cc=i686-w64-mingw32-gcc
set +e
# shellcheck disable=SC2046
out="$("$other_cc" -std=c99 $(pc --cflags kevrad2c) -c "$src/tests/install/host/host.c" -o "$work/wrong-arch.o" 2>&1)"
code=$?
set -e
[ "$code" != 0 ] && grep -q "these flags come from the .* ($arch) kevrad2c kit" <<<"$out" \
    || fail "$other_cc with this kit's pkg-config flags got no clear refusal:"$'\n'"$out"
echo "pkg-config, other architecture: refused with a message"

# ---- the README's sample, compiled against the installed kit as it stands there ----
awk '/^```c$/{on=1; next} /^```$/{if (on) exit} on' "$src/README.md" > "$work/readme_sample.c"
[ -s "$work/readme_sample.c" ] || fail "no C sample found in README.md"
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror -I"$prefix/include" "$work/readme_sample.c" \
    -L"$prefix/lib" -lkevrad2c -o "$work/readme_sample.exe" || fail "the README's C sample does not compile"
echo "README sample: compiles"

# ---- the zips -----------------------------------------------------------------
# Each zip's listing is read whole before it is searched: a reader that stops
# early would end unzip with SIGPIPE, which pipefail reports as a failure.
rm -rf "$win/package"
(cd "$win" && cpack >/dev/null)
top="kevrad2c-$version-$arch"
check_zip() {  # <zip file name> <files it must hold, exactly>
    local zip="$win/package/$1" listing expected_list
    [ -f "$zip" ] || fail "no package $zip"
    listing="$(unzip -Z1 "$zip" | grep -v '/$' | sort)"
    expected_list="$(for f in $2; do echo "$top/$f"; done | sort)"
    [ "$listing" = "$expected_list" ] || fail "$1 holds:"$'\n'"$listing"$'\n'"expected:"$'\n'"$expected_list"
    echo "package: $zip ($(wc -l <<<"$listing") files)"
}
check_zip "$top.zip" "$kit_files"
check_zip "$top-dev.zip" "$dev_files"
check_zip "$top-symbols.zip" "$symbols_files"
echo "kit: 1 passed, 0 failed"
