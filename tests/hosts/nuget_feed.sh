#!/usr/bin/env bash
# The NuGet package installed as the README's C# section says, by the .NET
# Core 2.2 SDK under wine64: a project beside the README's nuget.config (its
# <clear/> and the local folder "packages" holding the .nupkg, nothing else)
# restores kevrad2c from that folder into a package cache of its own and
# builds examples/session.cs against the package's Kevrad2c.cs. Checks that
# the restore came from the folder, that the assets name the native files of
# both runtimes, and that this SDK's build copies none of them into the
# output (a 2.x build leaves them in the package cache).
# The framework is referenced by hand: its own packages cannot be restored here.
#   tests/hosts/nuget_feed.sh <kevrad2c.*.nupkg> <scratch folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "$here/../.." && pwd)"
source "$src/tools/win64-host-env.sh"
nupkg="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
rm -rf "$2"
mkdir -p "$2/host/packages"
work="$(cd "$2" && pwd)"
app="$work/host"
cp "$nupkg" "$app/packages/"
cp "$src/examples/session.cs" "$app/"
# The nuget.config exactly as the README gives it (its first xml block after the C# heading).
awk '/^#### C#$/ { c = 1 } c && /^```xml$/ { x = 1; next } x && /^```$/ { exit } x { print }' "$src/README.md" >"$app/nuget.config"
grep -q '<clear />' "$app/nuget.config" || { echo "FAIL: no nuget.config with <clear /> in the README"; exit 1; }
version="$(unzip -p "$nupkg" kevrad2c.nuspec | sed -n 's:.*<version>\(.*\)</version>.*:\1:p')"
framework="$runtimes/dotnet/shared/Microsoft.NETCore.App/2.2.2"
{
    echo '<Project Sdk="Microsoft.NET.Sdk">'
    echo '  <PropertyGroup><OutputType>Exe</OutputType><TargetFramework>netcoreapp2.2</TargetFramework>'
    echo '    <DisableImplicitFrameworkReferences>true</DisableImplicitFrameworkReferences><AssemblyName>host</AssemblyName></PropertyGroup>'
    echo "  <ItemGroup><PackageReference Include=\"kevrad2c\" Version=\"$version\" />"
    for r in mscorlib netstandard System.Runtime System.Console System.IO.FileSystem System.Runtime.InteropServices \
             System.Runtime.Extensions System.Threading System.Private.CoreLib; do
        echo "    <Reference Include=\"$(win_path "$framework/$r.dll")\"><Private>false</Private></Reference>"
    done
    echo '  </ItemGroup>'
    echo '</Project>'
} >"$app/host.csproj"

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 DOTNET_MULTILEVEL_LOOKUP=0
export NUGET_PACKAGES="$(win_path "$work/cache")"
cd "$app"
code=0
run_host "dotnet build" "$work/build.txt" "$runtimes/dotnet/dotnet.exe" build -nologo -v:m || code=$?
[ "$code" = 0 ] || { echo "FAIL: the build failed"; exit 1; }
python3 - "$app" "$work/cache" "$version" <<'PY'
import json, os, sys
app, cache, version = sys.argv[1:4]
faults = []
assets = json.load(open(os.path.join(app, "obj", "project.assets.json")))
library = assets["libraries"].get(f"kevrad2c/{version}")
if library is None:
    faults.append(f"kevrad2c {version} not restored")
targets = next(iter(assets["targets"].values())).get(f"kevrad2c/{version}", {})
native = {path: (a["assetType"], a["rid"]) for path, a in targets.get("runtimeTargets", {}).items()}
want = {"runtimes/win-x86/native/kevrad2c.dll": ("native", "win-x86"),
        "runtimes/win-x64/native/kevrad2c.dll": ("native", "win-x64"),
        "runtimes/win-x64/native/kevrad2c-helper32.exe": ("native", "win-x64")}
if native != want:
    faults.append(f"runtime targets {native}, expected {want}")
if not os.path.exists(os.path.join(cache, "kevrad2c", version, "runtimes", "win-x64", "native", "kevrad2c.dll")):
    faults.append("the package is not in the project's own package cache")
copied = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(app, "bin")) for f in fs if f.startswith("kevrad2c")]
if copied:
    faults.append(f"the 2.2 SDK's build copied {copied}")
for f in faults:
    print("FAIL:", f)
print("nuget feed:", "faults above" if faults else
      f"kevrad2c {version} restored from the local folder alone, both runtimes' native files named, none copied by the build")
sys.exit(1 if faults else 0)
PY
