#!/usr/bin/env bash
# The declarations for other languages held against the header (compare.py),
# each as its language reads it, from the source tree or installed from its
# package the way that ecosystem installs it.
#   tests/bindings/run.sh <check> <build dir> <scratch dir>
#   check: csharp | python | node | dts   the files under bindings/
#          wheel | npm                    the package installed into a fresh environment
#          nupkg                          the NuGet package listed against its .nuspec, its C# file compiled
#          kit                            the files as the kit installs them
#          readme                         the README's C#, Python and JavaScript samples compiled
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "$here/../.." && pwd)"
check="$1"
build="$(cd "$2" && pwd)"
packages="$build/packages"
rm -rf "$3"
mkdir -p "$3"
work="$(cd "$3" && pwd)"
python=/usr/bin/python3
version="$(cat "$packages/version")"
fail() { echo "FAIL: $*"; exit 1; }
# The native stand-in for the library that the C# and Python helpers are called against.
standin="${KEVRA_NATIVE_STANDIN:-}"
case "$check" in csharp|python|wheel) [ -f "$standin" ] || fail "KEVRA_NATIVE_STANDIN does not name the native stand-in";; esac
compare() { "$python" "$here/compare.py" "${CLANG:-clang}" "$src/include/kevrad2c.h" "$1"; }

case "$check" in
csharp)
    mcs -target:library -warnaserror+ -out:"$work/Kevrad2c.dll" "$src/bindings/csharp/Kevrad2c.cs"
    mcs -warnaserror+ -out:"$work/reader.exe" "$here/csharp_reader.cs"
    # "kevrad2c.dll" is the native stand-in here, for the reader and for the declarations alike.
    for assembly in Kevrad2c.dll reader.exe; do
        echo "<configuration><dllmap dll=\"kevrad2c.dll\" target=\"$standin\"/></configuration>" \
            > "$work/$assembly.config"
    done
    mono "$work/reader.exe" "$work/Kevrad2c.dll" > "$work/declared.json"
    compare "$work/declared.json" ;;
python)
    "$python" "$here/python_reader.py" "$src/bindings/python" "$standin" > "$work/declared.json"
    compare "$work/declared.json" ;;
node)
    NODE_PATH="$here/standin_modules" node "$here/node_reader.js" "$src/bindings/node/kevrad2c.js" > "$work/declared.json"
    compare "$work/declared.json" ;;
wheel)
    wheel="$packages/kevrad2c-$version-py3-none-any.whl"
    [ -f "$wheel" ] || fail "no wheel $wheel"
    "$python" -m venv "$work/venv"
    "$work/venv/bin/pip" install --no-index --no-deps --disable-pip-version-check -q "$wheel"
    shown="$("$work/venv/bin/pip" show kevrad2c)"
    grep -qx "Version: $version" <<<"$shown" || fail "installed kevrad2c is not version $version"
    # From a folder without the source tree in sight: the installed module is the one read.
    (cd "$work" && "$work/venv/bin/python" "$here/python_reader.py" installed "$standin" > declared.json)
    "$work/venv/bin/python" -c 'import kevrad2c, sys; sys.exit(not kevrad2c.__file__.startswith(sys.prefix))' \
        || fail "kevrad2c was not imported from the virtual environment"
    compare "$work/declared.json" ;;
npm)
    tarball="$packages/kevrad2c-$version.tgz"
    [ -f "$tarball" ] || fail "no npm tarball $tarball"
    tar -xzOf "$tarball" package/package.json > "$work/packed-package.json"
    node -e '
        const p = require(process.argv[1]);
        const ok = p.name === "kevrad2c" && p.version === process.argv[2] && p.types === "kevrad2c.d.ts" && p.dependencies.koffi;
        if (!ok) { console.log("FAIL: package.json: " + JSON.stringify(p)); process.exit(1); }' \
        "$work/packed-package.json" "$version"
    mkdir -p "$work/project"
    cd "$work/project"
    echo '{"name": "host", "version": "1.0.0", "private": true}' > package.json
    # koffi comes from the local stand-in, so nothing is fetched.
    npm install --offline --no-audit --no-fund --no-update-notifier -q "$here/standin_modules/koffi" "$tarball" >/dev/null
    [ -f node_modules/kevrad2c/kevrad2c.d.ts ] || fail "the installed package lacks kevrad2c.d.ts"
    node "$here/node_reader.js" node_modules/kevrad2c > "$work/declared.json"
    compare "$work/declared.json" ;;
nupkg)
    "$python" "$here/nupkg_check.py" "$packages/kevrad2c.$version.nupkg" "$packages/kevrad2c.nuspec" "$src/bindings/csharp" "$work"
    mcs -target:library -warnaserror+ -out:"$work/FromPackage.dll" "$work/contentFiles/cs/any/Kevrad2c.cs"
    echo "the package's C# file compiles" ;;
dts)
    "$python" "$here/dts_reader.py" "$src/bindings/node/kevrad2c.d.ts" > "$work/declared.json"
    compare "$work/declared.json" ;;
kit)
    cmake --install "$build/win" --prefix "$work/prefix" >/dev/null
    for f in csharp/Kevrad2c.cs python/kevrad2c.py node/kevrad2c.js node/kevrad2c.d.ts; do
        cmp "$src/bindings/$f" "$work/prefix/bindings/$f" || fail "the kit lacks bindings/$f or holds another"
        echo "kit: bindings/$f"
    done ;;
readme)
    sample() { awk -v fence="\`\`\`$1" '$0 == fence {on=1; next} /^```$/ {if (on) exit} on' "$src/README.md" > "$2"
               [ -s "$2" ] || fail "no $1 sample in README.md"; }
    sample csharp "$work/Host.cs"
    mcs -warnaserror+ -out:"$work/Host.exe" "$work/Host.cs" "$src/bindings/csharp/Kevrad2c.cs"
    sample python "$work/host.py"
    "$python" -m py_compile "$work/host.py"
    sample js "$work/host.js"
    node --check "$work/host.js"
    echo "README samples: C#, Python and JavaScript compile" ;;
*)
    fail "unknown check $check" ;;
esac
