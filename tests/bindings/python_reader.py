#!/usr/bin/python3
"""Describes the ctypes module kevrad2c for compare.py, as JSON on stdout.

The module is imported natively and load() opens a native stand-in for the
library (native_standin.cpp, whose exports take any arguments in registers),
so that the prototypes read back are the ones ctypes really holds, and each
helper is called for real: its arguments must pass the prototypes' own
conversions. The stand-in returns -1 and then 0, notes what each argument
carried and writes a known text into every buffer. The docstrings are read
from the functions, and the handler functions called to see their warning.
Then what the module adds, against the stand-in: texts in an explicit code
page (1252 and 932) both ways, the driver path in UTF-8, initialize() and its
report, a driver text of any length, and `python -m kevrad2c`.

  python_reader.py <directory holding kevrad2c.py, or "installed"> <native stand-in>
"""
import ctypes
import importlib
import inspect
import json
import os
import subprocess
import sys
import warnings

TEXT_OUT = "out-\u00e9"  # one character outside ASCII: the text must come back decoded
FIELD_TYPES = {ctypes.c_uint8: "u8", ctypes.c_uint16: "u16", ctypes.c_uint32: "u32"}


def is_record_pointer(t):
    return isinstance(t, type) and issubclass(t, ctypes._Pointer) and issubclass(t._type_, ctypes.Structure)


def type_name(t, problems, where):
    if t is None:
        return "void"
    if t is ctypes.c_int32:
        return "int32"
    if isinstance(t, type) and issubclass(t, ctypes.c_char_p):
        return "text_in"
    if t is ctypes.c_void_p:
        return "pointer"
    if isinstance(t, type) and issubclass(t, ctypes._Pointer) and t._type_ is ctypes.c_int32:
        return "int32_out"
    if isinstance(t, type) and issubclass(t, ctypes._Pointer) and t._type_ is ctypes.c_char:
        return "text_buffer"
    if is_record_pointer(t):
        return "record:" + t._type_.__name__
    problems.append(f"{where}: ctypes type {t!r} has no counterpart in the header")
    return repr(t)


def describe_record(record):
    fields = [[name, getattr(record, name).offset, FIELD_TYPES.get(t, repr(t))] for name, t in record._fields_]
    return {"size": ctypes.sizeof(record), "fields": fields}


def observe(value, raw_result):
    """What one returned value is, given what the stand-in returned."""
    if isinstance(value, bool):
        return "bool" if value == (raw_result != 0) else f"bool {value} for {raw_result}"
    if isinstance(value, int):
        return "int" if value == raw_result else f"int {value} for {raw_result}"
    if isinstance(value, str):
        return "text" if value == TEXT_OUT else f"text {value!r}"
    return repr(value)


class StandIn:
    """The stand-in's own controls."""

    def __init__(self, path):
        library = ctypes.CDLL(path)
        self.arrange = library.standin_arrange
        self.arrange.argtypes = (ctypes.c_char_p, ctypes.c_int32)
        self.arrange.restype = None
        self.received = library.standin_received
        self.received.argtypes = (ctypes.c_int32, ctypes.c_char_p)
        self.received.restype = None
        for name in ("standin_text_out", "standin_driver_text", "standin_report"):
            setattr(self, name[len("standin_"):], getattr(library, name))
            getattr(library, name).argtypes = (ctypes.c_char_p,)
            getattr(library, name).restype = None

    def argument_bytes(self, k):
        text = ctypes.create_string_buffer(256)
        self.received(k, text)
        return text.value

    def argument(self, k):
        text = ctypes.create_string_buffer(256)
        self.received(k, text)
        return text.value.decode("utf-8")


def raised(action):
    """The name of the exception that action() raises, or "nothing"."""
    try:
        action()
    except Exception as e:
        return type(e).__name__
    return "nothing"


def check_shared_block(module, lib, stand_in_path, problems):
    """The shared-block helper against the stand-in's blocks (driver address
    0x5EED), whose memory the stand-in keeps after the free: reads and writes
    copy, within the block only, and nothing reaches the block once it is freed."""
    stand_in = ctypes.CDLL(stand_in_path)
    allocated, freed = stand_in.standin_allocated, stand_in.standin_freed
    allocated.restype = freed.restype = ctypes.c_void_p
    size = 64
    pattern = bytes(range(0xA0, 0xA0 + size))
    with lib.shared_block(size) as block:
        address = allocated()

        def memory():
            """The block's bytes, read at its address."""
            return ctypes.string_at(address, size)

        first = block.read(0, size)
        if (block.driver_address, block.size, first) != (0x5EED, size, bytes(size)) or type(first) is not bytes:
            problems.append(f"shared_block({size}): driver address {block.driver_address:#x}, size {block.size}, "
                            f"read(0, {size}) gives {first!r}")
        block.write(0, pattern)
        if memory() != pattern or block.read(0, size) != pattern or first != bytes(size):
            problems.append("shared_block: write() does not reach the block, read() does not give its bytes, "
                            "or what read() gave changed with the block")
        block.write(size - 3, memoryview(bytearray(b"xyz")))
        pattern = pattern[:-3] + b"xyz"
        if (block.read(size - 4, 4), block.read(size, 0)) != (pattern[-4:], b"") or memory() != pattern:
            problems.append("shared_block: a write or read that ends at the block's end")
        public = {name: getattr(block, name) for name in dir(block) if not name.startswith("_")}
        reaching = [name for name, value in public.items()
                    if isinstance(value, (memoryview, ctypes._SimpleCData, ctypes.Array, ctypes._Pointer))
                    or value == address or raised(lambda: memoryview(value)) == "nothing"]
        if reaching:
            problems.append(f"shared_block: attributes {reaching} reach the block's memory")
        refused = [(f"read({o}, {n})", lambda o=o, n=n: block.read(o, n), "IndexError")
                   for o, n in ((-1, 1), (0, size + 1), (size, 1), (size + 1, 0), (1, size), (0, -1))]
        refused += [(f"write({o}, {n} bytes)", lambda o=o, n=n: block.write(o, b"\xee" * n), "IndexError")
                    for o, n in ((-1, 1), (0, size + 1), (size, 1), (size + 1, 0), (1, size))]
        refused += [("write(0, str)", lambda: block.write(0, "text"), "TypeError")]
        for what, action, expected in refused:
            outcome = raised(action)
            if outcome != expected:
                problems.append(f"shared_block: {what} raises {outcome}, not {expected}")
        if memory() != pattern:
            problems.append("shared_block: a refused read or write changed the block")
    if freed() != address:
        problems.append("shared_block: leaving the with block does not free the block")
    after_free = {"read(0, 1)": lambda: block.read(0, 1), "write(0, 1 byte)": lambda: block.write(0, b"\xee"),
                  "write(0, 0 bytes)": lambda: block.write(0, b""), "free()": block.free}
    outcomes = {what: raised(action) for what, action in after_free.items()}
    if outcomes != {"read(0, 1)": "ValueError", "write(0, 1 byte)": "ValueError", "write(0, 0 bytes)": "ValueError",
                    "free()": "nothing"} or memory() != pattern:
        problems.append(f"shared_block after the free: {outcomes}, and the freed memory "
                        f"{'kept' if memory() == pattern else 'changed'}")
    try:
        lib.shared_block(0)
        problems.append("shared_block(0) raises nothing")
    except module.SharedBlockError as e:
        if not isinstance(e, MemoryError) or not all(cause in str(e) for cause in
                                                      ("no driver", "below 1", "1,024 live blocks", "memory is short")):
            problems.append(f"shared_block(0): {e!r} does not name the causes")
    if module.SharedBlock is not type(block):
        problems.append("the module does not export SharedBlock")


def describe_helper(lib, name, raw, stand_in, problems):
    helper = getattr(lib, name)
    params = list(inspect.signature(helper).parameters.values())
    inputs = [100 + k if p.annotation is int else f"in{k}" for k, p in enumerate(params)]
    kinds = "".join("i" if t is ctypes.c_int32 else "t" if issubclass(t, ctypes.c_char_p) else "b" for t in raw.argtypes)
    observed = None
    for raw_result in (-1, 0):
        stand_in.arrange(kinds.encode(), raw_result)
        try:
            value = helper(*inputs)
        except (TypeError, ctypes.ArgumentError) as e:
            problems.append(f"{name}{tuple(inputs)}: {e}")
            return {"inputs": len(params), "returns": [], "forwards": []}
        values = list(value) if isinstance(value, tuple) else ([] if value is None else [value])
        returns = [observe(v, raw_result) for v in values]
        observed = returns if observed in (None, returns) else observed + ["differs between calls"]
    forwards = []
    for k, kind in enumerate(kinds):
        got = stand_in.argument(k)
        if kind == "i" and got.lstrip("-").isdigit() and 0 <= int(got) - 100 < len(inputs):
            forwards.append(f"in{int(got) - 100}")
        elif kind == "b" and got == "":
            forwards.append("out")
        else:
            forwards.append(got if got in inputs else f"received {got!r}")
    return {"inputs": len(params), "returns": observed, "forwards": forwards}


# Texts and the bytes they are in each code page, both ways; a text with a
# character the code page cannot hold.
CODE_PAGE_TEXTS = {
    1252: [("Gr\u00fc\u00dfe \u20ac", b"Gr\xfc\xdfe \x80")],
    932: [("\u7f72\u540d\u3057\u3066\u304f\u3060\u3055\u3044", bytes.fromhex("8f 90 96 bc 82 b5 82 c4 82 ad 82 be 82 b3 82 a2"))],
}
UNMAPPABLE = {1252: "\u7f72", 932: "\u00fc"}


def check_texts(module, stand_in_path, stand_in, problems):
    """Texts cross in the code page given at load(): a str in, the driver's text
    back (bytes of 0x80 and above), bytes as they are; a character the code page
    cannot hold raises, and nothing reaches the export."""
    for code_page, rows in CODE_PAGE_TEXTS.items():
        lib = module.load(stand_in_path, code_page=code_page)
        if lib.code_page != code_page:
            problems.append(f"load(code_page={code_page}): code_page is {lib.code_page}")
        for text, data in rows:
            stand_in.arrange(b"iit", 1)
            lib.LCDTextOut(1, 2, text)
            if stand_in.argument_bytes(2) != data:
                problems.append(f"cp{code_page}: LCDTextOut({text!r}) sent {stand_in.argument_bytes(2)!r}, not {data!r}")
            stand_in.arrange(b"iit", 1)
            lib.KEVRA_LCDTextOut(1, 2, text)
            if stand_in.argument_bytes(2) != data:
                problems.append(f"cp{code_page}: KEVRA_LCDTextOut({text!r}) sent {stand_in.argument_bytes(2)!r}")
            stand_in.arrange(b"iit", 1)
            lib.KEVRA_LCDTextOut(1, 2, data)
            if stand_in.argument_bytes(2) != data:
                problems.append(f"cp{code_page}: bytes {data!r} arrived as {stand_in.argument_bytes(2)!r}")
            stand_in.text_out(data)
            stand_in.arrange(b"b", 1)
            back = lib.EnumeratePadsFirst()
            stand_in.text_out(None)
            if back != (True, text):
                problems.append(f"cp{code_page}: the driver's {data!r} came back as {back!r}, not {text!r}")
        # ctypes reports what a KEVRA_* function's conversion raised as an ArgumentError naming it.
        for call, expected in ((lambda: lib.LCDTextOut(1, 2, UNMAPPABLE[code_page]), "UnicodeEncodeError"),
                               (lambda: lib.KEVRA_LCDTextOut(1, 2, "x" + UNMAPPABLE[code_page]), "ArgumentError")):
            stand_in.arrange(b"iit", 1)
            try:
                call()
                outcome = "nothing"
            except Exception as e:
                outcome = type(e).__name__ if "UnicodeEncodeError" in f"{type(e).__name__} {e}" else repr(e)
            if outcome != expected or stand_in.argument(2) != "(none)":
                problems.append(f"cp{code_page}: {UNMAPPABLE[code_page]!r} gives {outcome}, "
                                f"and the export received {stand_in.argument(2)!r}")


def check_library(module, lib, stand_in_path, stand_in, problems):
    """The driver path, initialize() and its report, a long driver text, python -m kevrad2c."""
    path = "C:\\Pads\\\u00dcbung\\\u7f72\\kevra.dll"
    stand_in.arrange(b"t", 1)
    lib.set_driver_path(path)
    if stand_in.argument_bytes(0) != path.encode("utf-8"):
        problems.append(f"set_driver_path: the adapter received {stand_in.argument_bytes(0)!r}, not UTF-8")
    stand_in.arrange(b"t", 0)
    if raised(lambda: lib.set_driver_path(path)) != "ValueError":
        problems.append("set_driver_path: a path the adapter refuses raises no ValueError")
    stand_in.arrange(b"t", 1)
    module.load(stand_in_path, driver_path=path)
    if stand_in.argument_bytes(0) != path.encode("utf-8"):
        problems.append("load(driver_path=...) does not set the driver path")

    report = "\n".join(f"step {k}: tried Z:\\p\u00e4d\\kevra.dll, error 126" for k in range(40))
    stand_in.report(report.encode("utf-8"))
    if lib.initialize_report() != report:
        problems.append("initialize_report() does not give the whole report")
    stand_in.arrange(b"", 0)
    try:
        lib.initialize()
        problems.append("initialize() with KEVRA_initialize returning 0 raises nothing")
    except module.InitializeError as e:
        if e.report != report or report not in str(e):
            problems.append("InitializeError does not carry the report")
    stand_in.arrange(b"", 1)
    if raised(lib.initialize) != "nothing":
        problems.append("initialize() raises when KEVRA_initialize returns 1")

    long_text = "".join(chr(0x41 + k % 26) for k in range(5000)) + "\u00e9"
    stand_in.driver_text(long_text.encode("utf-8"))
    if lib.read_driver_text(0x7E57) != long_text:
        problems.append("read_driver_text: a text of 5,000 characters does not come back whole")

    stand_in.report(b"stand-in report: no driver looked for")
    where = os.path.dirname(os.path.abspath(module.__file__))
    run = subprocess.run([sys.executable, "-m", "kevrad2c", "--library", stand_in_path], capture_output=True, text=True,
                         cwd=os.path.dirname(where), env=dict(os.environ, PYTHONPATH=where))
    if (run.returncode, run.stdout) != (1, "stand-in report: no driver looked for\n"):
        problems.append(f"python -m kevrad2c: exit {run.returncode}, printed {run.stdout!r} {run.stderr!r}")


def main():
    where, stand_in_path = sys.argv[1:3]
    if where != "installed":
        sys.path.insert(0, where)
    module = importlib.import_module("kevrad2c")
    problems = []
    lib = module.load(stand_in_path)
    stand_in = StandIn(stand_in_path)
    convention = "cdecl" if type(lib)._func_flags_ == ctypes._FUNCFLAG_CDECL else "not cdecl"
    functions, helpers, records = {}, {}, {}
    docs = {}
    for name, value in vars(lib).items():
        wrapped = getattr(value, "__wrapped__", value)
        if not isinstance(wrapped, ctypes._CFuncPtr):
            continue
        deprecated = None
        if wrapped is not value:  # a handler function, which warns that it does nothing here
            stand_in.arrange(b"i", 0)
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                value(0)
            deprecated = "; ".join(str(w.message) for w in caught if w.category is DeprecationWarning) or None
        docs[name] = {"text": value.__doc__, "deprecated": deprecated}
        value = wrapped
        if value.argtypes is None:
            problems.append(f"{name}: argtypes not set")
        functions[name] = {"convention": convention,
                           "result": type_name(value.restype, problems, name),
                           "params": [type_name(t, problems, name) for t in value.argtypes or ()]}
        for t in value.argtypes or ():
            if is_record_pointer(t):
                records[t._type_.__name__] = describe_record(t._type_)
    # initialize() raises instead of returning KEVRA_initialize's result: no helper of this kind.
    for name, _ in inspect.getmembers(type(lib), inspect.isfunction):
        if not name.startswith("_") and "KEVRA_" + name in functions and name != "initialize":
            helpers[name] = describe_helper(lib, name, getattr(lib, "KEVRA_" + name), stand_in, problems)
    check_shared_block(module, lib, stand_in_path, problems)
    check_texts(module, stand_in_path, stand_in, problems)
    check_library(module, lib, stand_in_path, stand_in, problems)
    for name, record in records.items():
        if getattr(module, name, None) is None or describe_record(getattr(module, name)) != record:
            problems.append(f"{name}: the module's record is not the one the prototypes use")
    json.dump({"language": "Python", "problems": problems, "functions": functions, "records": records,
               "helpers": helpers, "docs": docs}, sys.stdout, indent=1)


if __name__ == "__main__":
    main()
