#!/usr/bin/env python3
"""Runs an example host session against the stand-in driver and checks what
it left behind: the signature picture it saved through a shared block, and
the document hash it handed over through one, as the stand-in's trace saw it.

    run_example.py <folder> <picture width> [--standin <kevra.dll>] -- <command...>

The command runs in <folder> (emptied first), with KEVRA_STANDIN_TRACE naming
trace.txt there; it must save signature.bmp there. With --standin, kevra.dll
is copied into the folder first (a host's current folder is searched for it).
The picture must be a whole 1-bit BMP of the given width and half that
height, drawn from the stand-in's demo frames: ink on the stroke through
them, paper away from it. The hash handed over is the 32 bytes 0 to 31, so
the trace must show their SHA-256 and a true result.
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys

SENSOR_WIDTH, SENSOR_HEIGHT = 320, 160
# The demo capture's frames in sensor units: (x, y) of the k-th is (100 + 40k, 80).
FRAMES = [(100 + 40 * k, 80) for k in range(1, 6)]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def pixel(data, width, height, x, y):
    """1 for ink, 0 for paper; y counts from the top (the file stores the bottom row first)."""
    stride = (width + 31) // 32 * 4
    row = data[62 + (height - 1 - y) * stride:][:stride]
    return (row[x // 8] >> (7 - x % 8)) & 1


def check_picture(path, width):
    failures = []
    if not os.path.exists(path):
        return [f"{path}: not saved"]
    data = open(path, "rb").read()
    height = width // 2
    stride = (width + 31) // 32 * 4
    size = 62 + stride * height
    if data[:2] != b"BM":
        return [f"{path}: starts with {data[:2]!r}, not BM"]
    if len(data) != size:
        return [f"{path}: {len(data)} bytes, expected {size} for a {width}x{height} 1-bit BMP"]
    file_size, _, offset, header, w, h, planes, bits, compression = struct.unpack("<IIIIiiHHI", data[2:34])
    colours = struct.unpack("<I", data[46:50])[0]
    palette = data[54:62]
    fields = {"file size": (file_size, size), "pixel offset": (offset, 62), "header size": (header, 40),
              "width": (w, width), "height": (h, height), "planes": (planes, 1), "bits per pixel": (bits, 1),
              "compression": (compression, 0), "colours": (colours, 2),
              "palette": (palette, b"\xff\xff\xff\x00\x00\x00\x00\x00")}
    failures += [f"{path}: {name} {got!r}, expected {want!r}" for name, (got, want) in fields.items() if got != want]
    if failures:
        return failures
    scale = width / SENSOR_WIDTH
    for x, y in FRAMES:
        if not pixel(data, width, height, int(x * scale), int(y * scale)):
            failures.append(f"{path}: no ink at the frame ({x}, {y})")
    # Paper where the pen never was: the four corner pixels, left of the first frame, well above and below the stroke.
    corners = [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)]
    for x, y in corners + [(int(x * scale), int(y * scale)) for x, y in [(60, 80), (220, 40), (220, 120)]]:
        if pixel(data, width, height, x, y):
            failures.append(f"{path}: ink at pixel ({x}, {y}), away from the stroke")
    ink = sum(bin(b).count("1") for b in data[62:])
    if not 0.005 < ink / (width * height) < 0.10:
        failures.append(f"{path}: {ink} of {width * height} pixels are ink, not a stroke")
    return failures


def check_trace(path):
    if not os.path.exists(path):
        return [f"{path}: the stand-in wrote no trace"]
    lines = open(path, "rb").read().decode("latin-1").splitlines()
    digest = hashlib.sha256(bytes(range(32))).hexdigest()
    want = f"-> 0x00000001 bytes 32 sha256 {digest}"
    hashes = [line for line in lines if "SetPreliminaryDocumentHash(" in line]
    if not any(line.endswith(want) for line in hashes):
        return [f"{path}: no SetPreliminaryDocumentHash line ending in '{want}': {hashes}"]
    return []


def main():
    args = sys.argv[1:]
    split = args.index("--")
    options, command = args[:split], args[split + 1:]
    folder, width = options[0], int(options[1])
    standin = options[options.index("--standin") + 1] if "--standin" in options else None
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if standin:
        shutil.copy(standin, folder)
    env = dict(os.environ, KEVRA_STANDIN_TRACE=windows_path(os.path.join(folder, "trace.txt")))
    code = subprocess.call(command, cwd=folder, env=env)
    failures = [f"the example exited with {code}"] if code != 0 else []
    failures += check_picture(os.path.join(folder, "signature.bmp"), width)
    failures += check_trace(os.path.join(folder, "trace.txt"))
    for f in failures:
        print("FAIL", f)
    print(f"example: picture and hash {'checked' if not failures else 'FAILED'} in {folder}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
