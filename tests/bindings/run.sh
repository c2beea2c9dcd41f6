#!/usr/bin/env bash
# The declarations for other languages held against the header (compare.py),
# each as its language reads it, from the source tree or installed from its
# package the way that ecosystem installs it.
#   tests/bindings/run.sh <check> <build dir> <scratch dir>
#   check: csharp | python | node | dts   the files under bindings/
#          wheel                          each wheel installed for its platform: tags, RECORD, layout, load()'s file
#          npm                            the package installed into a fresh project: files, load()'s file
#          nupkg                          the NuGet package listed exactly and against its .nuspec, its C# file compiled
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
    # With the documentation as the compiler writes it (members the header does not describe have none: 1591).
    mcs -target:library -warnaserror+ -nowarn:1591 -doc:"$work/Kevrad2c.xml" -out:"$work/Kevrad2c.dll" "$src/bindings/csharp/Kevrad2c.cs"
    mcs -warnaserror+ -r:System.Xml.dll -out:"$work/reader.exe" "$here/csharp_reader.cs"
    # "kevrad2c.dll" is the native stand-in here, for the reader and for the declarations alike.
    for assembly in Kevrad2c.dll reader.exe; do
        echo "<configuration><dllmap dll=\"kevrad2c.dll\" target=\"$standin\"/></configuration>" \
            > "$work/$assembly.config"
    done
    mono "$work/reader.exe" "$work/Kevrad2c.dll" "$work/Kevrad2c.xml" > "$work/declared.json"
    compare "$work/declared.json" ;;
python)
    "$python" "$here/python_reader.py" "$src/bindings/python" "$standin" > "$work/declared.json"
    compare "$work/declared.json" ;;
node)
    NODE_PATH="$here/standin_modules" node "$here/node_reader.js" "$src/bindings/node/kevrad2c.js" > "$work/declared.json"
    compare "$work/declared.json"
    # Where npm installed koffi's native module for another platform: requiring the
    # module works, and load() says what was installed and how to install for Windows.
    mkdir -p "$work/elsewhere/node_modules/koffi" "$work/elsewhere/node_modules/@koromix/koffi-linux-arm64"
    echo "throw new Error('Cannot find the native Koffi module; did you compile it?');" \
        > "$work/elsewhere/node_modules/koffi/index.js"
    cp "$src/bindings/node/kevrad2c.js" "$work/elsewhere/"
    (cd "$work/elsewhere" && node -e '
        const { load, Kevrad2cError } = require("./kevrad2c.js");
        let error = null;
        try { load(); } catch (e) { error = e; }
        const wanted = ["linux-arm64", `${process.platform}-${process.arch}`, "npm install --os=win32 --cpu=x64", "--ignore-scripts"];
        const missing = wanted.filter((w) => !(error instanceof Kevrad2cError && error.message.includes(w)));
        if (missing.length) { console.log(`FAIL: load() without koffi: ${error}; lacks ${missing}`); process.exit(1); }
        console.log(`load() without koffi: ${error.message}`);') ;;
wheel)
    # Each wheel installed as pip installs it for a Windows interpreter of its tag.
    for tag in win32 win_amd64; do
        wheel="$packages/kevrad2c-$version-py3-none-$tag.whl"
        [ -f "$wheel" ] || fail "no wheel $wheel"
        pip_for() { "$python" -m pip install --platform "$1" --only-binary=:all: --target "$2" \
                        --no-index --no-deps --disable-pip-version-check --root-user-action=ignore -q "$wheel"; }
        pip_for "$tag" "$work/$tag"
        other=$([ "$tag" = win32 ] && echo win_amd64 || echo win32)
        ! pip_for "$other" "$work/$tag-on-$other" 2>/dev/null || fail "pip installs the $tag wheel for $other"
        (cd "$work" && "$python" "$here/wheel_check.py" "$wheel" "$tag" "$work/$tag" "$src/bindings/python/kevrad2c.py")
    done
    # The declarations as installed, read from a folder without the source tree in sight.
    (cd "$work" && PYTHONPATH="$work/win_amd64" "$python" "$here/python_reader.py" installed "$standin" > declared.json)
    compare "$work/declared.json" ;;
npm)
    tarball="$packages/kevrad2c-$version.tgz"
    [ -f "$tarball" ] || fail "no npm tarball $tarball"
    mkdir -p "$work/project"
    cd "$work/project"
    echo '{"name": "host", "version": "1.0.0", "private": true}' > package.json
    # koffi comes from the local stand-in, so nothing is fetched.
    npm install --offline --no-audit --no-fund --no-update-notifier -q "$here/standin_modules/koffi" "$tarball" >/dev/null
    NODE_PATH="$here/standin_modules" node "$here/npm_check.js" node_modules/kevrad2c "$src/bindings/node/kevrad2c.js" "$version"
    node "$here/node_reader.js" node_modules/kevrad2c > "$work/declared.json"
    compare "$work/declared.json"
    # The package's command, as npx runs it: with the koffi stand-in no driver binds (exit 1).
    set +e
    npx --offline --no-update-notifier kevrad2c diagnose --library kevrad2c.dll > "$work/diagnose.txt" 2>&1
    code=$?
    set -e
    [ "$code" = 1 ] || fail "npx kevrad2c diagnose: exit $code, expected 1: $(cat "$work/diagnose.txt")"
    echo "npx kevrad2c diagnose runs the package's command" ;;
nupkg)
    "$python" "$here/nupkg_check.py" "$packages/kevrad2c.$version.nupkg" "$packages/kevrad2c.nuspec" "$build/packages-stage/nuget" "$work"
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
