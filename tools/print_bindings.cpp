// Prints the declarations of the 125 exports and the adapter's own four
// functions for hosts written in other languages, derived from the entry list
// and the list of the adapter's functions (the records' fields from the header):
//   print_bindings csharp > bindings/csharp/Kevrad2c.cs
//   print_bindings python > bindings/python/kevrad2c.py
//   print_bindings node   > bindings/node/kevrad2c.js
//   print_bindings dts    > bindings/node/kevrad2c.d.ts
// Besides the plain declarations, each language gets a helper per export
// whose result is a bool or that fills a text buffer: it allocates the
// 256-byte buffer, returns the text as the language's string, and turns a bool
// result into the language's bool by "nonzero is true" (the adapter gives -1
// for a driver's 0xFF).
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "binding/entry_list.h"
#include "binding_records.h"

using namespace kevra;

namespace {

// ---- the three records: tools/binding_records.h ----
using namespace kevra::records;

bool IsTextIn(Kind k) { return k == Kind::Str; }
bool IsTextIO(Kind k) { return k == Kind::StrIO; }
bool IsTextOut(Kind k) { return k == Kind::Out || k == Kind::OpenOut; }

// ---- the exports: the entry list's rows and the two lifecycle exports ----
struct Export {
    std::string name;  // without "KEVRA_"
    Result result;
    std::vector<Kind> params;

    std::string Full() const { return "KEVRA_" + name; }
    bool HasHelper() const {
        if (result == Result::Bool) return true;
        for (Kind k : params)
            if (IsTextIO(k) || IsTextOut(k)) return true;
        return false;
    }
};

std::vector<Export> Exports() {
    std::vector<Export> out;
    out.push_back({"initialize", Result::Int32, {}});
    out.push_back({"uninitialize", Result::None, {}});
    static_assert(kLifecycleExports[0] == "KEVRA_initialize" && kLifecycleExports[1] == "KEVRA_uninitialize");
    for (const EntryRow& r : kEntryList) {
        Export e{std::string(r.exportName.substr(6)), r.result, {}};
        for (std::size_t i = 0; i < r.paramCount; ++i) e.params.push_back(r.params[i]);
        out.push_back(std::move(e));
    }
    return out;
}

std::string ParamName(Kind k, std::size_t i) {
    if (k == Kind::Byte) return "port";
    if (IsTextIn(k)) return "text" + std::to_string(i + 1);
    if (IsTextIO(k)) return "text_io";
    if (IsTextOut(k)) return "text_out";
    if (IsRecord(k)) return "record";
    return "p" + std::to_string(i + 1);
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep = ", ") {
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? std::string(sep) : std::string()) + parts[i];
    return s;
}

void Put(const std::string& s) { std::fputs(s.c_str(), stdout); }

// How a language spells the header's types: record fields, then parameters.
struct Spelling {
    std::string_view u8, u16, u32;
    std::string_view int32, textIn, textBuffer;
    std::string_view recordBefore, recordAfter;  // around the record's name

    std::string Field(FieldType t) const { return std::string(t == FieldType::U8 ? u8 : t == FieldType::U16 ? u16 : u32); }
    std::string Param(Kind k) const {
        if (IsTextIn(k)) return std::string(textIn);
        if (IsTextIO(k) || IsTextOut(k)) return std::string(textBuffer);
        if (IsRecord(k)) return std::string(recordBefore) + std::string(RecordName(k)) + std::string(recordAfter);
        return std::string(int32);
    }
};
constexpr Spelling kCSharp{"byte", "ushort", "uint", "int", "string", "StringBuilder", "out ", ""};
constexpr Spelling kPython{"ctypes.c_uint8", "ctypes.c_uint16", "ctypes.c_uint32", "ctypes.c_int32",
                           "TEXT_IN", "TEXT_BUFFER", "ctypes.POINTER(", ")"};
constexpr Spelling kNode{"'uint8_t'", "'uint16_t'", "'uint32_t'", "'int32_t'",
                         "TEXT_IN", "TEXT_BUFFER", "koffi.out(koffi.pointer(", "))"};
constexpr Spelling kTypeScript{"number", "number", "number", "number",
                               "string | null", "Buffer | null", "Partial<", "> | null"};

// ---- the adapter's own functions: shared blocks and reads of the driver's memory ----
enum class OwnType { Void, Int32, Pointer, Int32Out, Bytes, TextBuffer, Utf8In };
struct OwnParam {
    OwnType type;
    std::string_view name;
};
struct OwnFunction {
    std::string_view name;
    OwnType result;
    std::vector<OwnParam> params;
};
std::vector<OwnFunction> OwnFunctions() {
    using enum OwnType;
    std::vector<OwnFunction> out{
        {"KEVRAD2C_AllocShared", Pointer, {{Int32, "size"}, {Int32Out, "driver_address"}}},
        {"KEVRAD2C_FreeShared", Void, {{Pointer, "block"}}},
        {"KEVRAD2C_ReadDriverMemory", Int32, {{Int32, "driver_address"}, {Bytes, "dest"}, {Int32, "size"}}},
        {"KEVRAD2C_ReadDriverText", Int32, {{Int32, "driver_address"}, {TextBuffer, "dest"}, {Int32, "size"}}},
        {"KEVRAD2C_GetInitializeReport", Int32, {{TextBuffer, "text"}, {Int32, "size"}}},
        {"KEVRAD2C_SetDriverPath", Int32, {{Utf8In, "path"}}},
        {"KEVRAD2C_GetDriverCodePage", Int32, {}},
        {"KEVRAD2C_AbortDriver", Int32, {}},
    };
    // The library's own list, whole and in its order.
    if (out.size() != kAdapterFunctions.size()) std::abort();
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i].name != kAdapterFunctions[i]) std::abort();
    return out;
}
// How a language spells them, by OwnType.
// (Utf8In: a NUL-terminated UTF-8 text, or null.)
using OwnSpelling = std::array<std::string_view, 7>;
constexpr OwnSpelling kCSharpOwn{"void", "int", "IntPtr", "out int", "byte[]", "StringBuilder", "string"};
constexpr OwnSpelling kPythonOwn{"None", "ctypes.c_int32", "ctypes.c_void_p", "ctypes.POINTER(ctypes.c_int32)", "ctypes.c_void_p", "TEXT_BUFFER", "ctypes.c_char_p"};
constexpr OwnSpelling kNodeOwn{"'void'", "'int32_t'", "'void *'", "koffi.out(koffi.pointer('int32_t'))", "'void *'", "TEXT_BUFFER", "'const char *'"};
constexpr OwnSpelling kTypeScriptOwn{"void", "number", "unknown", "[number]", "Buffer", "Buffer | null", "string | null"};
std::string Spell(const OwnSpelling& s, OwnType t) { return std::string(s[static_cast<std::size_t>(t)]); }
// Each parameter's type, followed by its name when `named`.
std::vector<std::string> OwnParams(const OwnSpelling& s, const OwnFunction& f, bool named) {
    std::vector<std::string> out;
    for (const OwnParam& p : f.params) out.push_back(named ? Spell(s, p.type) + " " + std::string(p.name) : Spell(s, p.type));
    return out;
}

// One raw declaration in each language, of an export or of the adapter's own
// functions: its name, result and parameters as the language spells them.
void PutCSharpImport(std::string_view name, const std::string& result, const std::vector<std::string>& params) {
    Put("\n        [DllImport(Library, EntryPoint = \"" + std::string(name) +
        "\", CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]\n"
        "        public static extern " + result + " " + std::string(name) + "(" + Join(params) + ");\n");
}
void PutPythonPrototype(std::string_view name, const std::string& result, const std::vector<std::string>& params) {
    Put("    (\"" + std::string(name) + "\", " + result + ", (" + Join(params) + (params.size() == 1 ? ",))" : "))") + ",\n");
}
void PutNodePrototype(std::string_view name, const std::string& result, const std::vector<std::string>& params) {
    Put("    ['" + std::string(name) + "', " + result + ", [" + Join(params) + "]],\n");
}
void PutTypeScriptMember(std::string_view name, const std::string& result, const std::vector<std::string>& params) {
    Put("    " + std::string(name) + "(" + Join(params) + "): " + result + ";\n");
}

constexpr std::string_view kGenerated =
    "Generated by tools/print_bindings from src/binding/entry_list.inc; a test keeps the two in step.";

// ---- C# ----------------------------------------------------------------------
std::string CsResult(Result r) { return r == Result::None ? "void" : "int"; }

void PrintCSharp() {
    Put("// kevrad2c.dll for C# hosts. " + std::string(kGenerated) + R"(
//
// Api.KEVRA_* are the exports as include/kevrad2c.h declares them: cdecl, int
// for every int32_t (the port numbers too), string for a text going in, a
// StringBuilder of capacity 256 (Api.NewTextBuffer) for a text buffer, the
// records packed and filled through `out`, results as int. Api.<name> without
// the prefix is the helper of an export that returns a bool or fills a text
// buffer: it makes the buffer and hands its text back as a string, and turns
// the result into a bool where the export's result is one (nonzero is true: a
// driver's 0xFF arrives as -1).
//
// Texts cross in the process's ANSI code page. The declarations hold nothing
// tied to the size of a pointer: every int32_t crosses as a 32-bit value.
// SharedBlock wraps the adapter's own KEVRAD2C_AllocShared and
// KEVRAD2C_FreeShared: memory the driver reaches through an int32_t.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Kevrad2c
{
)");
    for (const Record& r : kRecords) {
        Put("    [StructLayout(LayoutKind.Sequential, Pack = 1)]\n    public struct " + std::string(r.name) + "\n    {\n");
        for (const Field& f : r.fields) Put("        public " + kCSharp.Field(f.type) + " " + std::string(f.name) + ";\n");
        Put("    }\n\n");
    }
    Put(R"(    public static class Api
    {
        public const string Library = "kevrad2c.dll";
        public const int TextBufferSize = 256;

        /// <summary>A buffer for a text the adapter writes (holding `text` for one that also goes in).</summary>
        public static StringBuilder NewTextBuffer(string text = null)
        {
            return new StringBuilder(text ?? "", TextBufferSize);
        }

        /// <summary>An export's bool result: nonzero is true.</summary>
        public static bool IsTrue(int result)
        {
            return result != 0;
        }
)");
    const std::vector<Export> exports = Exports();
    for (const Export& e : exports) {
        std::vector<std::string> params;
        for (std::size_t i = 0; i < e.params.size(); ++i) params.push_back(kCSharp.Param(e.params[i]) + " " + ParamName(e.params[i], i));
        PutCSharpImport(e.Full(), CsResult(e.result), params);
    }
    for (const OwnFunction& f : OwnFunctions()) PutCSharpImport(f.name, Spell(kCSharpOwn, f.result), OwnParams(kCSharpOwn, f, true));
    for (const Export& e : exports) {
        if (!e.HasHelper()) continue;
        std::vector<std::string> params, args, before, after;
        for (std::size_t i = 0; i < e.params.size(); ++i) {
            const Kind k = e.params[i];
            const std::string n = ParamName(k, i);
            if (IsTextIO(k) || IsTextOut(k)) {
                params.push_back((IsTextIO(k) ? "ref string " : "out string ") + n);
                before.push_back("StringBuilder " + n + "_buffer = NewTextBuffer(" + (IsTextIO(k) ? n : "") + ");");
                after.push_back(n + " = " + n + "_buffer.ToString();");
                args.push_back(n + "_buffer");
            } else {
                params.push_back(kCSharp.Param(k) + " " + n);
                args.push_back((IsRecord(k) ? "out " : "") + n);
            }
        }
        const std::string call = e.Full() + "(" + Join(args) + ")";
        const std::string type = e.result == Result::Bool ? "bool" : CsResult(e.result);
        Put("\n        public static " + type + " " + e.name + "(" + Join(params) + ")\n        {\n");
        for (const std::string& s : before) Put("            " + s + "\n");
        if (e.result == Result::None) Put("            " + call + ";\n");
        else Put("            int result = " + call + ";\n");
        for (const std::string& s : after) Put("            " + s + "\n");
        if (e.result == Result::Bool) Put("            return IsTrue(result);\n");
        else if (e.result == Result::Int32) Put("            return result;\n");
        Put("        }\n");
    }
    Put(R"(    }

    /// <summary>
    /// Memory the driver can reach (KEVRAD2C_AllocShared): pass DriverAddress, plus an offset
    /// within the block, where the driver takes an address. The host copies bytes in with Write
    /// and out with Read, which returns a new array; no member hands out the block's own memory.
    /// Both throw ArgumentOutOfRangeException for bytes outside the block, and
    /// ObjectDisposedException once Dispose has freed it (KEVRAD2C_FreeShared; a second Dispose
    /// does nothing), so nothing reaches the block after it is freed, from any thread.
    /// </summary>
    public sealed class SharedBlock : IDisposable
    {
        readonly object guard = new object();
        IntPtr pointer;  // IntPtr.Zero once freed
        public int DriverAddress { get; private set; }
        public int Size { get; private set; }

        SharedBlock(IntPtr pointer, int driverAddress, int size)
        {
            this.pointer = pointer;
            DriverAddress = driverAddress;
            Size = size;
        }

        /// <summary>A zero-filled block of `size` bytes, or null when the adapter makes none
        /// (no driver bound, size below 1, memory short, too many blocks).</summary>
        public static SharedBlock Alloc(int size)
        {
            int driverAddress;
            IntPtr pointer = Api.KEVRAD2C_AllocShared(size, out driverAddress);
            return pointer == IntPtr.Zero ? null : new SharedBlock(pointer, driverAddress, size);
        }

        /// <summary>A copy of `count` bytes of the block from byte `offset` on.</summary>
        public byte[] Read(int offset, int count)
        {
            lock (guard)
            {
                IntPtr from = At(offset, count);
                var bytes = new byte[count];
                Marshal.Copy(from, bytes, 0, count);
                return bytes;
            }
        }

        /// <summary>Copies `bytes` into the block from byte `offset` on.</summary>
        public void Write(int offset, byte[] bytes)
        {
            if (bytes == null) throw new ArgumentNullException("bytes");
            lock (guard) Marshal.Copy(bytes, 0, At(offset, bytes.Length), bytes.Length);
        }

        // Where byte `offset` of the block lies, when `count` bytes from there lie within it
        // and it is not freed. Called holding `guard`.
        IntPtr At(int offset, int count)
        {
            if (pointer == IntPtr.Zero) throw new ObjectDisposedException("SharedBlock");
            if (offset < 0 || count < 0 || count > Size - offset)
                throw new ArgumentOutOfRangeException("offset", string.Format(
                    "{0} bytes from byte {1} on do not lie within the block of {2} bytes", count, offset, Size));
            return pointer + offset;
        }

        public void Dispose()
        {
            lock (guard)
            {
                if (pointer == IntPtr.Zero) return;
                Api.KEVRAD2C_FreeShared(pointer);
                pointer = IntPtr.Zero;
            }
        }
    }
}
)");
}

// ---- Python --------------------------------------------------------------------

void PrintPython() {
    Put("\"\"\"kevrad2c.dll for Python hosts, through ctypes.\n\n" + std::string(kGenerated) + R"(

load(path=None) opens the adapter and returns a Library, a ctypes.CDLL (cdecl)
whose KEVRA_* functions have argtypes and restype set as include/kevrad2c.h
declares them: c_int32 for every int32_t (the port numbers too), bytes or None
for a text going in, a 256-byte buffer (text_buffer()) for a text buffer, a
record instance or None for a record, c_int32 or None as result. Library.<name>
without the prefix is the helper of an export that returns a bool or fills a
text buffer: it takes str (or bytes, or None) for texts, makes the buffer, and
returns the text as str, the result as bool where it is one (nonzero is true:
a driver's 0xFF arrives as -1), and both as a tuple when there are both.

Texts are encoded with ENCODING (the ANSI code page on Windows). Nothing here
is tied to the size of a pointer: every int32_t crosses as a 32-bit value.

Installed from a wheel, the module is a package that carries the adapter for
its platform, and load() without a path opens that file (see default_path()).
"""
import ctypes
import operator
import os
import sys
import sysconfig
import threading
from typing import Optional, Tuple, Union

__all__ = ["load", "default_path", "Library", "SharedBlock", "text_buffer", "SensorSizeRecord", "ReadStopRecord", "FrameRecord",
           "TEXT_BUFFER_SIZE", "ENCODING"]

TEXT_BUFFER_SIZE = 256
ENCODING = "mbcs" if sys.platform == "win32" else "utf-8"
TEXT_IN = ctypes.c_char_p
TEXT_BUFFER = ctypes.POINTER(ctypes.c_char)
Text = Optional[Union[str, bytes]]

)");
    for (const Record& r : kRecords) {
        Put("\nclass " + std::string(r.name) + "(ctypes.Structure):\n    _pack_ = 1\n    _fields_ = [\n");
        for (const Field& f : r.fields) Put("        (\"" + std::string(f.name) + "\", " + kPython.Field(f.type) + "),\n");
        Put("    ]\n\n");
    }
    Put(R"(
def _bytes(text: Text) -> Optional[bytes]:
    return text.encode(ENCODING) if isinstance(text, str) else text


def text_buffer(text: Text = None) -> ctypes.Array:
    """A buffer for a text the adapter writes, holding `text` (cut to 255 bytes) for one that also goes in."""
    buffer = ctypes.create_string_buffer(TEXT_BUFFER_SIZE)
    data = _bytes(text)
    if data:
        buffer.value = data[:TEXT_BUFFER_SIZE - 1]
    return buffer


def _text(buffer: ctypes.Array) -> str:
    return buffer.value.decode(ENCODING, "replace")


# (export, restype, argtypes) as include/kevrad2c.h declares them.
PROTOTYPES = (
)");
    const std::vector<Export> exports = Exports();
    for (const Export& e : exports) {
        std::vector<std::string> args;
        for (Kind k : e.params) args.push_back(kPython.Param(k));
        PutPythonPrototype(e.Full(), e.result == Result::None ? std::string("None") : std::string(kPython.int32), args);
    }
    for (const OwnFunction& f : OwnFunctions()) PutPythonPrototype(f.name, Spell(kPythonOwn, f.result), OwnParams(kPythonOwn, f, false));
    Put(R"XX()


class SharedBlock:
    """Memory the driver can reach (KEVRAD2C_AllocShared), as a context manager:
    `driver_address` (plus an offset within the block) is what to pass where the
    driver takes an address, `size` its length in bytes. read(offset, count)
    returns a copy of bytes of the block and write(offset, data) copies a
    bytes-like object into it; nothing it hands out reaches the block's own
    memory. Both raise IndexError for bytes outside the block, and ValueError
    once the block is freed: leaving the `with` block, or free(), releases it
    (KEVRAD2C_FreeShared; a second free() does nothing)."""

    def __init__(self, library: "Library", size: int) -> None:
        address = ctypes.c_int32(0)
        pointer = library.KEVRAD2C_AllocShared(size, ctypes.byref(address))
        if not pointer:
            raise MemoryError(f"no shared block of {size} bytes (no driver bound, size below 1, or memory short)")
        self._library, self._pointer = library, pointer
        self._lock = threading.Lock()  # a free() on another thread waits for a read or write in progress
        self.driver_address = address.value
        self.size = size

    def __enter__(self) -> "SharedBlock":
        return self

    def __exit__(self, *exc) -> None:
        self.free()

    def _at(self, offset: int, count: int) -> int:
        """The address of byte `offset`, when `count` bytes from there lie within the
        block and it is not freed. Called holding the lock."""
        if self._pointer is None:
            raise ValueError("the shared block is freed")
        offset, count = operator.index(offset), operator.index(count)
        if offset < 0 or count < 0 or count > self.size - offset:
            raise IndexError(f"{count} bytes from byte {offset} on do not lie within the block of {self.size} bytes")
        return self._pointer + offset

    def read(self, offset: int, count: int) -> bytes:
        """A copy of `count` bytes of the block from byte `offset` on."""
        with self._lock:
            return ctypes.string_at(self._at(offset, count), count)

    def write(self, offset: int, data: Union[bytes, bytearray, memoryview]) -> None:
        """Copies `data` into the block from byte `offset` on."""
        source = (ctypes.c_char * memoryview(data).nbytes).from_buffer_copy(data)
        with self._lock:
            ctypes.memmove(self._at(offset, len(source)), source, len(source))

    def free(self) -> None:
        with self._lock:
            if self._pointer is not None:
                self._library.KEVRAD2C_FreeShared(self._pointer)
                self._pointer = None


class Library(ctypes.CDLL):
    """The adapter with every export declared, and the helpers."""

    def __init__(self, path: str) -> None:
        super().__init__(path)
        for name, restype, argtypes in PROTOTYPES:
            function = getattr(self, name)
            function.restype = restype
            function.argtypes = argtypes

    def shared_block(self, size: int) -> SharedBlock:
        """A zero-filled block of `size` bytes the driver can reach; use it in a `with` statement."""
        return SharedBlock(self, size)
)XX");
    for (const Export& e : exports) {
        if (!e.HasHelper()) continue;
        std::vector<std::string> params{"self"}, args, before, returns, types;
        if (e.result == Result::Bool) types.push_back("bool");
        if (e.result == Result::Int32) types.push_back("int");
        for (std::size_t i = 0; i < e.params.size(); ++i) {
            const Kind k = e.params[i];
            const std::string n = ParamName(k, i);
            if (IsTextIO(k) || IsTextOut(k)) {
                if (IsTextIO(k)) params.push_back(n + ": Text");
                before.push_back(n + "_buffer = text_buffer(" + (IsTextIO(k) ? n : "") + ")");
                args.push_back(n + "_buffer");
                returns.push_back("_text(" + n + "_buffer)");
                types.push_back("str");
            } else if (IsTextIn(k)) {
                params.push_back(n + ": Text");
                args.push_back("_bytes(" + n + ")");
            } else if (IsRecord(k)) {
                params.push_back(n + ": Optional[" + std::string(RecordName(k)) + "]");
                args.push_back(n);
            } else {
                params.push_back(n + ": int");
                args.push_back(n);
            }
        }
        const std::string call = "self." + e.Full() + "(" + Join(args) + ")";
        std::string result = e.result == Result::Bool ? "result != 0" : "result";
        if (e.result != Result::None) returns.insert(returns.begin(), result);
        const std::string type = types.size() == 1 ? types[0] : "Tuple[" + Join(types) + "]";
        Put("\n    def " + e.name + "(" + Join(params) + ") -> " + type + ":\n");
        for (const std::string& s : before) Put("        " + s + "\n");
        Put("        " + (e.result == Result::None ? call : "result = " + call) + "\n");
        Put("        return " + Join(returns) + "\n");
    }
    Put(R"PY(

# A wheel carries the adapter inside the package, in a folder named by the
# wheel's platform tag: the 32-bit build in win32/, the 64-bit one with its
# helper in win_amd64/. The kit's copy of this file has neither beside it.
PACKAGE_BUILDS = {"win32": "32-bit Python on Windows", "win_amd64": "64-bit Python on Windows"}


def _platform_tag() -> str:
    """The running interpreter's wheel platform tag: "win32", "win_amd64", "linux_x86_64", ..."""
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def default_path() -> str:
    """What load() opens without a path: in a package installed from a wheel, the
    full path of the package's own kevrad2c.dll (so that no other one on the DLL
    search path is taken); elsewhere "kevrad2c.dll", found by the process's DLL
    search. Raises OSError in a package that has no build for this interpreter."""
    here = os.path.dirname(os.path.abspath(__file__))
    carried = [tag for tag in PACKAGE_BUILDS if os.path.isdir(os.path.join(here, tag))]
    if not carried:
        return "kevrad2c.dll"
    tag = _platform_tag()
    if tag not in carried:
        served = " and ".join(f"{t} ({PACKAGE_BUILDS[t]})" for t in PACKAGE_BUILDS)
        raise OSError(f"kevrad2c: this package carries kevrad2c.dll for {', '.join(carried)} only, and this "
                      f"interpreter is {tag}. kevrad2c serves {served}: install the wheel for this interpreter, "
                      f"or give load() the path of a kevrad2c.dll of its bitness.")
    return os.path.join(here, tag, "kevrad2c.dll")


def load(path: Optional[str] = None) -> Library:
    """Opens the adapter: `path`, or default_path()."""
    return Library(path if path is not None else default_path())
)PY");
}

// ---- Node.js (koffi) -----------------------------------------------------------

void PrintNode() {
    Put("'use strict';\n// kevrad2c.dll for Node.js hosts, through koffi. " + std::string(kGenerated) + R"(
//
// load(path) opens the adapter and returns an object holding every KEVRA_*
// export declared as include/kevrad2c.h does: cdecl, int32_t for every int32_t
// (the port numbers too), a JS string or null for a text going in, a 256-byte
// Buffer (textBuffer()) for a text buffer, an object or null for a record
// (packed; its fields are filled in), numbers or undefined as results. Beside
// them, <name> without the prefix is the helper of an export that returns a
// bool or fills a text buffer: it makes the buffer and returns the text as a
// string, the result as a boolean where it is one (nonzero is true: a driver's
// 0xFF arrives as -1), and both as [result, text] when there are both.
//
// Texts cross as UTF-8. Nothing here is tied to the size of a pointer: every
// int32_t crosses as a 32-bit value.
//
// Installed from the npm package, this file has the adapter's builds beside it,
// and load() without a path opens the one for the process (see defaultPath()).
const fs = require('fs');
const { join } = require('path');
const koffi = require('koffi');

const TEXT_BUFFER_SIZE = 256;
const TEXT_IN = 'str';
const TEXT_BUFFER = 'char *';

)");
    for (const Record& r : kRecords) {
        Put("const " + std::string(r.name) + " = koffi.pack('" + std::string(r.name) + "', {\n");
        for (const Field& f : r.fields) Put("    " + std::string(f.name) + ": " + kNode.Field(f.type) + ",\n");
        Put("});\n");
    }
    Put(R"(
// [export, result, parameters] as include/kevrad2c.h declares them.
const PROTOTYPES = [
)");
    const std::vector<Export> exports = Exports();
    for (const Export& e : exports) {
        std::vector<std::string> args;
        for (Kind k : e.params) args.push_back(kNode.Param(k));
        PutNodePrototype(e.Full(), e.result == Result::None ? std::string("'void'") : std::string(kNode.int32), args);
    }
    for (const OwnFunction& f : OwnFunctions()) PutNodePrototype(f.name, Spell(kNodeOwn, f.result), OwnParams(kNodeOwn, f, false));
    Put(R"(];

// A buffer for a text the adapter writes, holding `text` (cut to 255 bytes) for one that also goes in.
function textBuffer(text) {
    const buffer = Buffer.alloc(TEXT_BUFFER_SIZE);
    if (text != null) Buffer.from(String(text), 'utf8').copy(buffer, 0, 0, TEXT_BUFFER_SIZE - 1);
    return buffer;
}

function textOf(buffer) {
    const end = buffer.indexOf(0);
    return buffer.toString('utf8', 0, end < 0 ? buffer.length : end);
}

// The npm package carries the adapter in a folder per platform, named
// <process.platform>-<process.arch>: the 32-bit build in win32-ia32/, the
// 64-bit one with its helper in win32-x64/. The kit's copy of this file has
// neither beside it.
const PACKAGE_BUILDS = { 'win32-ia32': '32-bit Node.js on Windows', 'win32-x64': '64-bit Node.js on Windows' };

// What load() opens without a path: in the npm package, the full path of the
// package's own kevrad2c.dll for this process (so that no other one on the
// search path is taken); elsewhere 'kevrad2c.dll', found by LoadLibrary's
// search. Throws in a package that has no build for this process.
function defaultPath() {
    const carried = Object.keys(PACKAGE_BUILDS).filter((p) => fs.existsSync(join(__dirname, p)));
    if (carried.length === 0) return 'kevrad2c.dll';
    const platform = `${process.platform}-${process.arch}`;
    if (!carried.includes(platform)) {
        const served = Object.entries(PACKAGE_BUILDS).map(([p, what]) => `${p} (${what})`).join(' and ');
        throw new Error(`kevrad2c: this package carries kevrad2c.dll for ${carried.join(', ')}, and this process ` +
                        `is ${platform}. kevrad2c serves ${served}; elsewhere give load() the path of a ` +
                        'kevrad2c.dll of the process\'s bitness.');
    }
    return join(__dirname, platform, 'kevrad2c.dll');
}

function load(path) {
    const library = koffi.load(path == null ? defaultPath() : path);
    const api = { library };
    for (const [name, result, parameters] of PROTOTYPES) api[name] = library.func('__cdecl', name, result, parameters);
)");
    for (const Export& e : exports) {
        if (!e.HasHelper()) continue;
        std::vector<std::string> params, args, before, returns;
        for (std::size_t i = 0; i < e.params.size(); ++i) {
            const Kind k = e.params[i];
            const std::string n = ParamName(k, i);
            if (IsTextIO(k) || IsTextOut(k)) {
                if (IsTextIO(k)) params.push_back(n);
                before.push_back("const " + n + "_buffer = textBuffer(" + (IsTextIO(k) ? n : "") + ");");
                args.push_back(n + "_buffer");
                returns.push_back("textOf(" + n + "_buffer)");
            } else {
                params.push_back(n);
                args.push_back(n);
            }
        }
        const std::string call = "api." + e.Full() + "(" + Join(args) + ")";
        if (e.result != Result::None) returns.insert(returns.begin(), e.result == Result::Bool ? "result !== 0" : "result");
        Put("    api." + e.name + " = (" + Join(params) + ") => {\n");
        for (const std::string& s : before) Put("        " + s + "\n");
        Put("        " + (e.result == Result::None ? call : "const result = " + call) + ";\n");
        Put("        return " + (returns.size() == 1 ? returns[0] : "[" + Join(returns) + "]") + ";\n    };\n");
    }
    Put(R"(    // Memory the driver can reach (KEVRAD2C_AllocShared): `driverAddress` (plus an offset within
    // the block) is what to pass where the driver takes an address, `size` its length in bytes.
    // read(offset, count) returns a copy of bytes of the block as a new Buffer, write(offset, bytes)
    // copies a Uint8Array (a Buffer is one) into it; nothing the object hands out reaches the
    // block's own memory. Both throw a RangeError for bytes outside the block, and an Error once
    // free() has released it (KEVRAD2C_FreeShared; a second free() does nothing). null when the
    // adapter makes none (no driver bound, size below 1, memory short, too many blocks).
    api.allocShared = (size) => {
        const address = [0];
        let pointer = api.KEVRAD2C_AllocShared(size, address);
        if (pointer == null) return null;
        let memory = new Uint8Array(koffi.view(pointer, size));
        // The block's `count` bytes from byte `offset` on, when they lie within it and it is not freed.
        const range = (offset, count) => {
            if (memory === null) throw new Error('kevrad2c: the shared block is freed');
            if (!Number.isInteger(offset) || !Number.isInteger(count) || offset < 0 || count < 0 || count > size - offset)
                throw new RangeError(`kevrad2c: ${count} bytes from byte ${offset} on do not lie within the block of ${size} bytes`);
            return memory.subarray(offset, offset + count);
        };
        return Object.freeze({
            driverAddress: address[0],
            size,
            read: (offset, count) => Buffer.from(range(offset, count)),
            write: (offset, bytes) => {
                if (!(bytes instanceof Uint8Array)) throw new TypeError('kevrad2c: write takes a Uint8Array or a Buffer');
                range(offset, bytes.length).set(bytes);
            },
            free: () => {
                if (pointer === null) return;
                memory = null;
                api.KEVRAD2C_FreeShared(pointer);
                pointer = null;
            },
        });
    };
    return api;
}

module.exports = { load, defaultPath, textBuffer, SensorSizeRecord, ReadStopRecord, FrameRecord, TEXT_BUFFER_SIZE };
)");
}

void PrintDts() {
    Put("// Types of kevrad2c.js. " + std::string(kGenerated) + "\nimport type { LibraryHandle, TypeObject } from 'koffi';\n\n");
    for (const Record& r : kRecords) {
        Put("export interface " + std::string(r.name) + " {\n");
        for (const Field& f : r.fields) Put("    " + std::string(f.name) + ": " + kTypeScript.Field(f.type) + ";\n");
        Put("}\nexport const " + std::string(r.name) + ": TypeObject;\n\n");
    }
    Put("export interface Kevrad2c {\n    library: LibraryHandle;\n");
    const std::vector<Export> exports = Exports();
    for (const Export& e : exports) {
        std::vector<std::string> params;
        for (std::size_t i = 0; i < e.params.size(); ++i) params.push_back(ParamName(e.params[i], i) + ": " + kTypeScript.Param(e.params[i]));
        PutTypeScriptMember(e.Full(), e.result == Result::None ? "void" : "number", params);
    }
    for (const OwnFunction& f : OwnFunctions()) {
        std::vector<std::string> params;
        for (const OwnParam& p : f.params) params.push_back(std::string(p.name) + ": " + Spell(kTypeScriptOwn, p.type));
        PutTypeScriptMember(f.name, Spell(kTypeScriptOwn, f.result), params);
    }
    for (const Export& e : exports) {
        if (!e.HasHelper()) continue;
        std::vector<std::string> params, types;
        if (e.result == Result::Bool) types.push_back("boolean");
        if (e.result == Result::Int32) types.push_back("number");
        for (std::size_t i = 0; i < e.params.size(); ++i) {
            const Kind k = e.params[i];
            if (IsTextIO(k) || IsTextOut(k)) types.push_back("string");
            if (IsTextOut(k)) continue;
            params.push_back(ParamName(k, i) + ": " + (IsTextIO(k) ? std::string("string | null") : kTypeScript.Param(k)));
        }
        PutTypeScriptMember(e.name, types.size() == 1 ? types[0] : "[" + Join(types) + "]", params);
    }
    Put(R"(    allocShared(size: number): SharedBlock | null;
}

export interface SharedBlock {
    readonly driverAddress: number;
    readonly size: number;
    read(offset: number, count: number): Buffer;
    write(offset: number, bytes: Uint8Array): void;
    free(): void;
}

export const TEXT_BUFFER_SIZE: number;
export function textBuffer(text?: string | null): Buffer;
export function load(path?: string | null): Kevrad2c;
export function defaultPath(): string;
)");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc == 2 ? argv[1] : "";
    if (what == "csharp") PrintCSharp();
    else if (what == "python") PrintPython();
    else if (what == "node") PrintNode();
    else if (what == "dts") PrintDts();
    else {
        std::fprintf(stderr, "usage: print_bindings csharp|python|node|dts\n");
        return 2;
    }
    return 0;
}
