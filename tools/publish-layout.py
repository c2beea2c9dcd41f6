#!/usr/bin/python3
"""Lays out a NuGet package's native files beside a .NET program as `dotnet
publish` of a portable program (framework-dependent, no runtime identifier)
does: the package's runtimes/ tree under the program's folder, each file of it
named in <program>.deps.json under the package's runtimeTargets with its
runtime identifier and asset type, so that the host finds the file for the
machine it runs on. The package's C# content files go to <folder>/contentFiles/;
their paths are printed, for the compile.
  publish-layout.py <package.nupkg> <program folder> <program name>
"""
import base64
import hashlib
import json
import os
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = {"n": "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd"}
FRAMEWORK = ".NETCoreApp,Version=v2.2"


def main():
    nupkg, folder, program = sys.argv[1:4]
    with open(nupkg, "rb") as f:
        digest = base64.b64encode(hashlib.sha512(f.read()).digest()).decode()
    with zipfile.ZipFile(nupkg) as z:
        nuspec = next(n for n in z.namelist() if n.endswith(".nuspec") and "/" not in n)
        metadata = ET.fromstring(z.read(nuspec)).find("n:metadata", NS)
        package = f"{metadata.find('n:id', NS).text}/{metadata.find('n:version', NS).text}"
        targets = {}
        for name in z.namelist():
            parts = name.split("/")
            if parts[0] == "runtimes" and len(parts) == 4 and parts[2] == "native":
                targets[name] = {"rid": parts[1], "assetType": "native"}
                z.extract(name, folder)
            elif parts[0] == "contentFiles" and name.endswith(".cs"):
                print(os.path.abspath(z.extract(name, folder)))
    deps = {
        "runtimeTarget": {"name": FRAMEWORK, "signature": ""},
        "compilationOptions": {},
        "targets": {FRAMEWORK: {
            f"{program}/1.0.0": {"dependencies": {package.split("/")[0]: package.split("/")[1]},
                                 "runtime": {f"{program}.dll": {}}},
            package: {"runtimeTargets": dict(sorted(targets.items()))},
        }},
        "libraries": {
            f"{program}/1.0.0": {"type": "project", "serviceable": False, "sha512": ""},
            package: {"type": "package", "serviceable": False, "sha512": f"sha512-{digest}",
                      "path": package.lower(), "hashPath": f"{package.replace('/', '.').lower()}.nupkg.sha512"},
        },
    }
    with open(os.path.join(folder, f"{program}.deps.json"), "w") as f:
        json.dump(deps, f, indent=2)


if __name__ == "__main__":
    main()
