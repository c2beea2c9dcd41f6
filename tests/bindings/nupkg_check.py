#!/usr/bin/python3
"""Lists a .nupkg against what it must hold and against its .nuspec: exactly
the entries below, each <file> of the .nuspec at its target with the bytes of
its source, the adapter's builds of the right machine under runtimes/; every
contentFiles item of the metadata points at a packed file; id, version and
licence as the .nuspec says. Extracts the package into <scratch> for the
compile that follows.
  nupkg_check.py <package.nupkg> <package.nuspec> <folder holding the files' src> <scratch>
"""
import sys
import xml.etree.ElementTree as ET
import zipfile

import pe

NS = {"n": "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd"}
# Every entry of the package: the builds with their machine (the helper is always 32-bit), the rest None.
ENTRIES = {
    "[Content_Types].xml": None,
    "_rels/.rels": None,
    "kevrad2c.nuspec": None,
    "contentFiles/cs/any/Kevrad2c.cs": None,
    "build/kevrad2c.targets": None,
    "runtimes/win-x86/native/kevrad2c.dll": pe.I386,
    "runtimes/win-x64/native/kevrad2c.dll": pe.AMD64,
    "runtimes/win-x64/native/kevrad2c-helper32.exe": pe.I386,
    "README.md": None,
}



def z_read(nupkg, name):
    with zipfile.ZipFile(nupkg) as z:
        return z.read(name)


def main():
    nupkg, nuspec_path, files_dir, scratch = sys.argv[1:5]
    faults = []
    root = ET.parse(nuspec_path).getroot()
    package_id = root.find("n:metadata/n:id", NS).text
    version = root.find("n:metadata/n:version", NS).text
    with open(nuspec_path, "rb") as f:
        expected = {f"{package_id}.nuspec": f.read()}
    for file in root.findall("n:files/n:file", NS):
        with open(f"{files_dir}/{file.get('src')}", "rb") as f:
            expected[file.get("target")] = f.read()
    with zipfile.ZipFile(nupkg) as z:
        names = z.namelist()
        print(f"{nupkg}:")
        for info in z.infolist():
            print(f"  {info.file_size:8d}  {info.filename}")
        for name in sorted(set(expected) - set(names)):
            faults.append(f"{name}: in the .nuspec, not in the package")
        for name in sorted(set(names) - set(expected) - {"[Content_Types].xml", "_rels/.rels"}):
            faults.append(f"{name}: in the package, not in the .nuspec")
        for name in ("[Content_Types].xml", "_rels/.rels"):
            if name not in names:
                faults.append(f"{name}: missing")
        for name in sorted(set(expected) & set(names)):
            if z.read(name) != expected[name]:
                faults.append(f"{name}: differs from its source")
        if sorted(names) != sorted(ENTRIES):
            faults.append(f"entries {sorted(names)}, expected {sorted(ENTRIES)}")
        for name, machine in ENTRIES.items():
            if machine is not None and name in names and pe.machine(z.read(name)) != machine:
                faults.append(f"{name}: not a build for machine {machine:#x}")
        if "build/kevrad2c.targets" in names:
            ET.fromstring(z.read("build/kevrad2c.targets"))  # well-formed for MSBuild
        z.extractall(scratch)
    for item in root.findall("n:metadata/n:contentFiles/n:files", NS):
        if "contentFiles/" + item.get("include") not in names:
            faults.append(f"contentFiles item {item.get('include')} is not packed")
    licence = root.find("n:metadata/n:license", NS)
    if licence is None or (licence.get("type"), licence.text) != ("expression", "MIT"):
        faults.append("the .nuspec gives no licence expression MIT")
    # The readme the feed shows is packed; no project URL, since the project has none to give (an empty one is refused by feeds).
    readme = root.find("n:metadata/n:readme", NS)
    if readme is None or readme.text not in names:
        faults.append(f"the .nuspec's readme {None if readme is None else readme.text!r} is not a packed file")
    elif not z_read(nupkg, readme.text).startswith(b"# kevrad2c for .NET\n"):
        faults.append(f"{readme.text} is not the package's README")
    if root.find("n:metadata/n:projectUrl", NS) is not None:
        faults.append("the .nuspec has a projectUrl")
    if not nupkg.endswith(f"{package_id}.{version}.nupkg"):
        faults.append(f"{nupkg} is not named {package_id}.{version}.nupkg")
    for fault in faults:
        print("FAIL:", fault)
    print(f"{package_id} {version}: {len(names)} entries, " + ("faults above" if faults else "exactly the expected ones, as the .nuspec lists"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
