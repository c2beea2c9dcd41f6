#!/usr/bin/env bash
# The NuGet package's build/kevrad2c.targets read by a real MSBuild (the .NET
# Core 2.2 SDK's, under wine64) in projects that stand for .NET Framework
# ones, as NuGet imports it: for each case below, which of the package's
# files the project copies into its output folder, and under which name, or
# the error that stops the build.
#   tests/hosts/framework_targets.sh <kevrad2c.*.nupkg> <scratch folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../tools/win64-host-env.sh"
nupkg="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
rm -rf "$2"
mkdir -p "$2/package"
work="$(cd "$2" && pwd)"
(cd "$work/package" && unzip -q "$nupkg")

# case name | the project's properties | what it copies (file from package folder), or the error's start
cases=(
    "x86|PlatformTarget=x86|kevrad2c.dll from runtimes\\win-x86\\native"
    "x64|PlatformTarget=x64|kevrad2c.dll from runtimes\\win-x64\\native kevrad2c-helper32.exe from runtimes\\win-x64\\native"
    "AnyCPU, prefer 32-bit|PlatformTarget=AnyCPU;Prefer32Bit=true|kevrad2c.dll from runtimes\\win-x86\\native"
    "AnyCPU|PlatformTarget=AnyCPU;Prefer32Bit=false|kevrad2c.dll from runtimes\\win-x64\\native kevrad2c-helper32.exe from runtimes\\win-x64\\native"
    "x86, chosen x64|PlatformTarget=x86;Kevrad2cRuntime=win-x64|kevrad2c.dll from runtimes\\win-x64\\native kevrad2c-helper32.exe from runtimes\\win-x64\\native"
    "ARM64|PlatformTarget=ARM64|error: kevrad2c carries kevrad2c.dll for x86 (runtimes\\win-x86\\native) and x64 (runtimes\\win-x64\\native) only; this project's platform is 'ARM64'."
    "with a runtime identifier|PlatformTarget=x64;RuntimeIdentifier=win7-x64|"
    ".NET Core|PlatformTarget=x64;TargetFrameworkIdentifier=.NETCoreApp|"
)

# A project of each case, built by one MSBuild run: it imports the targets
# as NuGet does and lists what it would copy to the output folder.
{
    echo '<Project DefaultTargets="Build" xmlns="http://schemas.microsoft.com/developer/msbuild/2003">'
    echo '  <PropertyGroup><TargetFrameworkIdentifier Condition="$(TargetFrameworkIdentifier) == '"''"'">.NETFramework</TargetFrameworkIdentifier></PropertyGroup>'
    echo '  <Import Project="package\build\kevrad2c.targets" />'
    echo '  <Target Name="Build">'
    echo '    <Message Importance="high" Text="case $(Case): @(None->'"'"'%(Link) from %(Directory)'"'"', '"' '"')" />'
    echo '  </Target>'
    echo '</Project>'
} >"$work/project.proj"
{
    echo '<Project DefaultTargets="Cases" xmlns="http://schemas.microsoft.com/developer/msbuild/2003">'
    echo '  <ItemGroup>'
    for row in "${cases[@]}"; do
        IFS='|' read -r name properties _ <<<"$row"
        echo "    <Case Include=\"$name\"><Properties>$properties</Properties></Case>"
    done
    echo '  </ItemGroup>'
    echo '  <Target Name="Cases" Outputs="%(Case.Identity)">'
    echo '    <Message Importance="high" Text="case %(Case.Identity) starts" />'
    echo '    <MSBuild Projects="project.proj" Properties="Case=%(Case.Identity);%(Case.Properties)" ContinueOnError="true" />'
    echo '  </Target>'
    echo '</Project>'
} >"$work/cases.proj"

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 DOTNET_MULTILEVEL_LOOKUP=0
run_host "msbuild" "$work/msbuild.txt" "$runtimes/dotnet/dotnet.exe" \
    "$(win_path "$runtimes/dotnet/sdk/2.2.104/MSBuild.dll")" -nologo -v:m -nodeReuse:false "$(win_path "$work/cases.proj")" \
    >/dev/null || true

# What each case did: its copies with the package's folder cut off, or the
# error (each case's MSBuild call goes on after it).
tr -d '\r' <"$work/msbuild.txt" | awk '
    /^ *case .* starts$/ { current = $0; sub(/^ *case /, "", current); sub(/ starts$/, "", current); next }
    index($0, "  case " current ":") == 1 {
        r = substr($0, length("  case " current ":") + 2)
        gsub(/[^ ]*\\package\\/, "", r); gsub(/\\ /, " ", r); sub(/\\$/, "", r)
        result[current] = r; next }
    / (error|warning) : kevrad2c carries/ {
        r = $0; sub(/.* (error|warning) : /, "", r); sub(/ \[[^]]*\]$/, "", r)
        result[current] = "error: " r }
    END { for (c in result) print c "|" result[c] }' >"$work/results.txt"
failed=0
for row in "${cases[@]}"; do
    IFS='|' read -r name _ expected <<<"$row"
    result="$(awk -v name="$name" 'index($0, name "|") == 1 { print substr($0, length(name) + 2) }' "$work/results.txt")"
    case "$expected" in
        error:*) [[ "$result" == "$expected"* ]] && ok=1 || ok=0 ;;
        *) [ "$result" = "$expected" ] && ok=1 || ok=0 ;;
    esac
    if [ "$ok" = 1 ]; then
        echo "ok   $name: ${result:-copies nothing}"
    else
        echo "FAIL $name: expected '${expected:-nothing}', got '${result:-nothing}'"
        failed=$((failed + 1))
    fi
done
[ "$failed" = 0 ] || { echo "--- MSBuild's output:"; cat "$work/msbuild.txt"; }
echo "kevrad2c.targets: ${#cases[@]} cases, $failed failed"
exit "$failed"
