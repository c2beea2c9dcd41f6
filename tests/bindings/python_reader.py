#!/usr/bin/python3
"""Describes the ctypes module kevrad2c for compare.py, as JSON on stdout.

The module is imported natively; ctypes.CDLL is replaced by a stand-in for
the library object, so that load() runs as on Windows but every function it
declares is a recording stand-in: the prototypes are read back from what
load() set on them, and each helper is called against stand-ins that return
-1 or 0 and write a known text into every buffer they get.

  python_reader.py <directory holding kevrad2c.py, or "installed">
"""
import ctypes
import importlib
import inspect
import json
import sys

TEXT_OUT = "out-\u00e9"  # one character outside ASCII: the text must come back decoded


class StandInFunction:
    """What ctypes.CDLL gives for an export: argtypes unset, restype c_int until declared."""

    def __init__(self, name):
        self.__name__ = name
        self.argtypes = None
        self.restype = ctypes.c_int
        self.result = 0
        self.received = None

    def __call__(self, *args):
        self.received = []
        for arg in args:
            if isinstance(arg, ctypes.Array):  # a text buffer: note what came in, then fill it
                self.received.append(("buffer", arg.value.decode("utf-8"), len(arg)))
                arg.value = TEXT_OUT.encode("utf-8")
            else:
                self.received.append(("value", arg, None))
        return self.result if self.restype is not None else None


def stand_in_init(self, name, *args, **kwargs):
    self._name = name
    self._handle = 0


def stand_in_getitem(self, name):
    return StandInFunction(name)


def type_name(t, problems, where):
    if t is None:
        return "void"
    if t is ctypes.c_int32:
        return "int32"
    if t is ctypes.c_char_p:
        return "text_in"
    if isinstance(t, type) and issubclass(t, ctypes._Pointer):
        if t._type_ is ctypes.c_char:
            return "text_buffer"
        if issubclass(t._type_, ctypes.Structure):
            return "record:" + t._type_.__name__
    problems.append(f"{where}: ctypes type {t!r} has no counterpart in the header")
    return repr(t)


FIELD_TYPES = {ctypes.c_uint8: "u8", ctypes.c_uint16: "u16", ctypes.c_uint32: "u32"}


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


def describe_helper(lib, name, function):
    params = list(inspect.signature(getattr(lib, name)).parameters.values())
    inputs = [100 + k if p.annotation is int else f"in{k}" for k, p in enumerate(params)]
    observed = None
    for raw_result in (-1, 0):
        function.result = raw_result
        value = getattr(lib, name)(*inputs)
        values = list(value) if isinstance(value, tuple) else ([] if value is None else [value])
        returns = [observe(v, raw_result) for v in values]
        observed = returns if observed in (None, returns) else observed + ["differs between calls"]
    forwards = []
    for kind, value, size in function.received:
        if kind == "buffer":
            if size != 256:
                forwards.append(f"buffer of {size} bytes")
            else:
                forwards.append("out" if value == "" else value)
        else:
            given = value.decode("utf-8") if isinstance(value, bytes) else value
            forwards.append(f"in{inputs.index(given)}" if given in inputs else repr(given))
    return {"inputs": len(params), "returns": observed, "forwards": forwards}


def main():
    where = sys.argv[1]
    if where != "installed":
        sys.path.insert(0, where)
    ctypes.CDLL.__init__ = stand_in_init
    ctypes.CDLL.__getitem__ = stand_in_getitem
    module = importlib.import_module("kevrad2c")
    problems = []
    lib = module.load("kevrad2c.dll")
    convention = "cdecl" if type(lib)._func_flags_ == ctypes._FUNCFLAG_CDECL else "not cdecl"
    functions, helpers, records = {}, {}, {}
    for name, value in vars(lib).items():
        if not isinstance(value, StandInFunction):
            continue
        if value.argtypes is None:
            problems.append(f"{name}: argtypes not set")
        functions[name] = {"convention": convention,
                           "result": type_name(value.restype, problems, name),
                           "params": [type_name(t, problems, name) for t in value.argtypes or ()]}
        for t in value.argtypes or ():
            if isinstance(t, type) and issubclass(t, ctypes._Pointer) and issubclass(t._type_, ctypes.Structure):
                records[t._type_.__name__] = describe_record(t._type_)
    for name, member in inspect.getmembers(type(lib), inspect.isfunction):
        if not name.startswith("_") and "KEVRA_" + name in functions:
            helpers[name] = describe_helper(lib, name, getattr(lib, "KEVRA_" + name))
    for name in ("SensorSizeRecord", "ReadStopRecord", "FrameRecord"):
        if getattr(module, name, None) is not None and name in records and records[name] != describe_record(getattr(module, name)):
            problems.append(f"{name}: the module's record is not the one the prototypes use")
    json.dump({"language": "Python", "problems": problems, "functions": functions, "records": records,
               "helpers": helpers}, sys.stdout, indent=1)


if __name__ == "__main__":
    main()
