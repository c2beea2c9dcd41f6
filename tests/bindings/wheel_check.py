#!/usr/bin/python3
"""Checks a wheel and its installation by pip into a folder (pip install
--platform <tag> --target <folder>): the file name's tags and the WHEEL file's,
the RECORD against every file in the wheel, the installed layout (the
declarations as bindings/python/kevrad2c.py holds them, the adapter's build
for the tag and nothing else), and which file load() would open without a
path, with the interpreter's platform stood in for each one a host may have.
  wheel_check.py <wheel> <tag> <install folder> <kevrad2c.py of the source tree>
"""
import base64
import contextlib
import csv
import hashlib
import importlib.util
import io
import os
import sys
import zipfile
from unittest import mock

import pe

# The build each tag carries: its files beside the declarations, and the
# machine of the DLL (the helper is always 32-bit).
BUILDS = {"win32": {"kevrad2c.dll": pe.I386},
          "win_amd64": {"kevrad2c.dll": pe.AMD64, "kevrad2c-helper32.exe": pe.I386}}
# sysconfig.get_platform() of the interpreters a host may run, and the tag each has.
PLATFORMS = {"win32": "win32", "win-amd64": "win_amd64", "win-arm64": "win_arm64", "linux-x86_64": "linux_x86_64"}

faults = []


def expect(what, expected, got):
    if expected != got:
        faults.append(f"{what}: expected {expected!r}, got {got!r}")



def check_wheel(wheel, tag):
    name = os.path.basename(wheel)
    expect("file name's tags", f"py3-none-{tag}", name[:-len(".whl")].split("-", 2)[2])
    with zipfile.ZipFile(wheel) as z:
        dist_info = next(n.split("/")[0] for n in z.namelist() if n.endswith(".dist-info/WHEEL"))
        wheel_file = z.read(f"{dist_info}/WHEEL").decode()
        expect("WHEEL Tag lines", [f"Tag: py3-none-{tag}"], [l for l in wheel_file.splitlines() if l.startswith("Tag:")])
        # It carries binaries: installed as platform-specific files, not as pure Python.
        expect("WHEEL Root-Is-Purelib", ["Root-Is-Purelib: false"],
               [l for l in wheel_file.splitlines() if l.startswith("Root-Is-Purelib:")])
        # The long description that pip and package indexes show: the package's README, for this wheel's version.
        metadata = z.read(f"{dist_info}/METADATA").decode()
        headers, _, description = metadata.partition("\n\n")
        version = dist_info[:-len(".dist-info")].split("-")[1]
        expect("METADATA Description-Content-Type", True, "Description-Content-Type: text/markdown" in headers.splitlines())
        expect("long description: the README, naming this wheel, no template left", [True, True, False],
               [description.startswith("# kevrad2c for Python\n"), f"kevrad2c-{version}-py3-none-{tag}.whl" in description,
                "@" in description])
        record = list(csv.reader(io.StringIO(z.read(f"{dist_info}/RECORD").decode())))
        listed = {row[0]: row[1:] for row in record}
        for entry in z.namelist():
            if entry == f"{dist_info}/RECORD":
                expect("RECORD's own line", ["", ""], listed.pop(entry, None))
                continue
            data = z.read(entry)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            expect(f"RECORD line of {entry}", [f"sha256={digest}", str(len(data))], listed.pop(entry, None))
        expect("RECORD lines of files not in the wheel", [], sorted(listed))


def check_installed(folder, tag, source):
    package = os.path.join(folder, "kevrad2c")
    found = sorted(os.path.relpath(os.path.join(d, f), package).replace(os.sep, "/")
                   for d, _, files in os.walk(package) for f in files if "__pycache__" not in d)
    # py.typed: type checkers read the declarations' annotations.
    expect("installed files", sorted(["__init__.py", "__main__.py", "py.typed"] + [f"{tag}/{f}" for f in BUILDS[tag]]), found)
    with open(os.path.join(package, "__init__.py"), "rb") as f, open(source, "rb") as g:
        expect("__init__.py is bindings/python/kevrad2c.py", True, f.read() == g.read())
    for file, machine in BUILDS[tag].items():
        with open(os.path.join(package, tag, file), "rb") as f:
            expect(f"machine of {tag}/{file}", hex(machine), hex(pe.machine(f.read()) or 0))


def load_module(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def opened(module, platform):
    """What load() without a path would open on `platform`: a path, or the error."""
    with mock.patch("sysconfig.get_platform", return_value=platform):
        try:
            return module.default_path()
        except OSError as e:
            return e


def check_loader(folder, tag, source):
    sys.path.insert(0, folder)
    import kevrad2c
    expect("module imported from", os.path.join(folder, "kevrad2c", "__init__.py"), kevrad2c.__file__)
    for platform, host_tag in PLATFORMS.items():
        got = opened(kevrad2c, platform)
        if host_tag == tag:
            expect(f"load() on {platform}", os.path.join(os.path.abspath(folder), "kevrad2c", tag, "kevrad2c.dll"), got)
            continue
        # Any other interpreter: an error naming its tag, this package's and every one served.
        message = str(got) if isinstance(got, OSError) else ""
        for word in (host_tag, tag, "win32", "win_amd64"):
            if word not in message:
                faults.append(f"load() on {platform}: {got!r} does not name {word}")
    # Here (Linux), the real platform check refuses before anything is opened.
    with mock.patch("ctypes.CDLL.__init__") as opening:
        with contextlib.suppress(OSError):
            kevrad2c.load()
        expect("load() without a path on this machine opens", [], opening.call_args_list)
    # The same file outside a package keeps the plain name, whatever the platform.
    plain = load_module(source, "kevrad2c_plain")
    for platform in PLATFORMS:
        expect(f"outside a package, load() on {platform}", "kevrad2c.dll", opened(plain, platform))


def main():
    wheel, tag, folder, source = sys.argv[1:5]
    check_wheel(wheel, tag)
    check_installed(folder, tag, source)
    check_loader(folder, tag, source)
    for fault in faults:
        print("FAIL:", fault)
    print(f"{os.path.basename(wheel)}: " + ("faults above" if faults else
          f"tags, RECORD, layout ({', '.join(BUILDS[tag])}) and load()'s choice of file are right"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
