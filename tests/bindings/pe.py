"""The machine a Windows executable file is built for, read from its PE header."""
import struct

I386, AMD64 = 0x14C, 0x8664


def machine(data):
    """The PE header's machine field of the file's bytes, or None for a file that is no PE image."""
    if data[:2] != b"MZ":
        return None
    at = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, at + 4)[0] if data[at:at + 4] == b"PE\0\0" else None
