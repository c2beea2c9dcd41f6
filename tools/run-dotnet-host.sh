#!/usr/bin/env bash
# Compiles C# sources into a console program and runs it on the 64-bit .NET
# Core 2.2 under wine64, against the DLLs of one or more folders.
#   tools/run-dotnet-host.sh [--package <kevrad2c.*.nupkg>] <source.cs>... -- <dll dir[:dir...]> <output file> [program args...]
# The program is built in <output file without .txt>.app/ with the SDK's
# compiler, offline, against the shared framework's assemblies. The folders
# come first on the program's PATH (so [DllImport("name")] finds the DLL); the
# first is in KEVRA_DLL_DIR (as a Windows path). With --package, the package's
# C# content files are compiled in too, and its native files laid out beside
# the program as a portable publish has them (tools/publish-layout.py); none of
# the folders may hold a kevrad2c.dll then. Exit code: the compiler's when it
# fails, else the program's (124: timed out).
set -euo pipefail
package=
if [ "${1:-}" = "--package" ]; then package="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2; fi
sources=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do sources+=("$1"); shift; done
if [ ${#sources[@]} -eq 0 ] || [ $# -lt 3 ]; then
    echo "usage: $0 [--package <kevrad2c.*.nupkg>] <source.cs>... -- <dll dir[:dir...]> <output file> [program args...]" >&2
    exit 2
fi
source "$(dirname "${BASH_SOURCE[0]}")/win64-host-env.sh"
use_dll_dirs "$2"
out="$3"
shift 3
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 DOTNET_MULTILEVEL_LOOKUP=0

dotnet="$runtimes/dotnet"
framework="$dotnet/shared/Microsoft.NETCore.App/2.2.2"
app="$(dirname "$out")/$(basename "$out" .txt).app"
rm -rf "$app"
mkdir -p "$app"
app="$(cd "$app" && pwd)"
if [ -n "$package" ]; then
    no_adapter_in_dll_dirs
    mapfile -t -O ${#sources[@]} sources < <(python3 "$here/tools/publish-layout.py" "$package" "$app" host)
    echo "laid out $(basename "$package") beside the program:" $(cd "$app" && find runtimes -type f | sort)
fi

# The compiler's arguments go in a response file, with Windows paths. Only the
# framework's managed assemblies are references; the rest of its folder is
# native code. The compiler knows C# up to 7.3; unsafe code is allowed.
{
    echo "-nologo -nostdlib -langversion:7.3 -unsafe -target:exe -out:\"$(win_path "$app/host.dll")\""
    for ref in "$framework"/{mscorlib,netstandard,WindowsBase,Microsoft.*,System.*}.dll; do
        case "$(basename "$ref")" in Microsoft.DiaSymReader.Native.*) continue ;; esac
        echo "-r:\"$(win_path "$ref")\""
    done
    for src in "${sources[@]}"; do
        echo "\"$(win_path "$(cd "$(dirname "$src")" && pwd)/$(basename "$src")")\""
    done
} >"$app/csc.rsp"
cat >"$app/host.runtimeconfig.json" <<'JSON'
{ "runtimeOptions": { "tfm": "netcoreapp2.2",
                      "framework": { "name": "Microsoft.NETCore.App", "version": "2.2.2" } } }
JSON

run_host "csc ${sources[*]##*/}" "$app/csc.txt" "$dotnet/dotnet.exe" \
    "$(win_path "$dotnet/sdk/2.2.104/Roslyn/bincore/csc.dll")" -noconfig "@$(win_path "$app/csc.rsp")"
run_host "dotnet ${sources[*]##*/}" "$out" "$dotnet/dotnet.exe" "$(win_path "$app/host.dll")" "$@"
