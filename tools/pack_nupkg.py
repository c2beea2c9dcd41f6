#!/usr/bin/python3
"""Packs a NuGet package: the .nuspec at the root, each <file> of its
<files> at its target, and the two parts every .nupkg carries
([Content_Types].xml, _rels/.rels). Entries are written in a fixed order with a
fixed time, so the same inputs give the same bytes.
  pack_nupkg.py <package.nuspec> <folder holding the files' src> <out.nupkg>
"""
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = {"n": "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd"}
CONTENT_TYPES = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />
{defaults}</Types>
"""
# Every other extension in the package is plain bytes.
DEFAULT = '  <Default Extension="{extension}" ContentType="application/octet" />\n'

RELS = """<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/{nuspec}" Id="R0" />
</Relationships>
"""


def entries(nuspec_path, files_dir):
    """(name in the package, bytes) of every entry, from the .nuspec."""
    root = ET.parse(nuspec_path).getroot()
    package_id = root.find("n:metadata/n:id", NS).text
    nuspec = f"{package_id}.nuspec"
    with open(nuspec_path, "rb") as f:
        files = [(nuspec, f.read())]
    for file in root.findall("n:files/n:file", NS):
        with open(f"{files_dir}/{file.get('src')}", "rb") as f:
            files.append((file.get("target"), f.read()))
    extensions = dict.fromkeys(name.rsplit(".", 1)[-1] for name, _ in files)
    defaults = "".join(DEFAULT.format(extension=e) for e in extensions)
    return [("[Content_Types].xml", CONTENT_TYPES.format(defaults=defaults).encode()),
            ("_rels/.rels", RELS.format(nuspec=nuspec).encode())] + files


def main():
    nuspec_path, files_dir, out_path = sys.argv[1:4]
    with zipfile.ZipFile(out_path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries(nuspec_path, files_dir):
            z.writestr(zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
