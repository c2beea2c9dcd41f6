#!/usr/bin/python3
"""Describes the TypeScript types of kevrad2c.js (kevrad2c.d.ts) for compare.py,
as JSON on stdout. Types say nothing of the calling convention or of record
layouts: those are read from kevrad2c.js itself (node_reader.js); here each
export's parameter and result types, the records' field names, and each
helper's parameters and results. A helper parameter named as one of its
export's is what that parameter receives; an export's text buffer that the
helper does not take is one it makes.
  dts_reader.py <kevrad2c.d.ts>
"""
import json
import re
import sys

RAW = {"number": "int32", "string | Uint8Array | null": "text_in", "string | null": "text_in", "Buffer | null": "text_buffer",
       "unknown": "pointer", "Buffer": "pointer", "[number]": "int32_out"}
RESULT = {"void": "void", "number": "int32", "unknown": "pointer"}
HELPER_RESULT = {"boolean": "bool", "number": "int", "string": "text"}


def main():
    text = open(sys.argv[1]).read()
    problems = []
    records = {name: {"fields": re.findall(r"^\s+(\w+): number;$", body, re.M)}
               for name, body in re.findall(r"^export interface (\w+Record) \{\n(.*?)^\}", text, re.M | re.S)}
    api = re.search(r"^export interface Kevrad2c \{\n(.*?)^\}", text, re.M | re.S)
    members = re.findall(r"^    (\w+)\((.*)\): (.+);$", api.group(1) if api else "", re.M)
    if not api or not members:
        problems.append("no interface Kevrad2c with members")

    def raw_type(t, where):
        record = re.fullmatch(r"Partial<(\w+)> \| null", t)
        if record:
            return "record:" + record.group(1)
        if t not in RAW:
            problems.append(f"{where}: type {t} has no counterpart in the header")
        return RAW.get(t, t)

    functions, helpers, raw_names = {}, {}, {}
    for name, params, result in members:
        params = re.findall(r"(\w+): ([^,]+)", params)
        if name.startswith(("KEVRA_", "KEVRAD2C_")):
            functions[name] = {"result": RESULT.get(result, result),
                               "params": [raw_type(t, name) for _, t in params]}
            raw_names[name] = [n for n, _ in params]
    for name, params, result in members:
        # initialize() throws instead of returning KEVRA_initialize's result: no helper of this kind.
        if name.startswith("KEVRA_") or "KEVRA_" + name not in raw_names or name == "initialize":
            continue
        names = [n for n, _ in re.findall(r"(\w+): ([^,]+)", params)]
        parts = result[1:-1].split(", ") if result.startswith("[") else [result]
        forwards = [f"in{names.index(n)}" if n in names else "out" for n in raw_names["KEVRA_" + name]]
        helpers[name] = {"inputs": len(names), "returns": [HELPER_RESULT.get(p, p) for p in parts],
                         "forwards": forwards}
    docs = {}
    for body, name in re.findall(r"^    /\*\*\n(.*?)\*/\n    (\w+)\(", api.group(1) if api else "", re.M | re.S):
        lines = [re.sub(r"^\s*\* ?", "", line) for line in body.splitlines()]
        at = next((i for i, line in enumerate(lines) if line.startswith("@deprecated")), len(lines))
        if name in functions:
            docs[name] = {"text": " ".join(lines[:at]), "deprecated": " ".join(lines[at:]) or None}
    json.dump({"language": "TypeScript", "problems": problems, "functions": functions, "records": records,
               "helpers": helpers, "docs": docs}, sys.stdout, indent=1)


if __name__ == "__main__":
    main()
