#!/usr/bin/python3
"""Holds one language's declarations of the adapter against include/kevrad2c.h.

The header is read by clang, not through the entry list, so that a fault of
the generator cannot hide behind the table it was generated from:
  - the exports: names, calling convention, result and parameter types from
    the JSON dump of the AST; a char * parameter is a text buffer going both
    ways when its name ends in _io, one the adapter only fills when it ends in
    _out; the result kind (bool, int or void) from the [bool, ...], [int, ...]
    or [void] that ends each export's comment;
  - the records: field names and types from the AST, sizes and offsets from
    clang's record layouts.

A reader of one language (csharp_reader.cs, python_reader.py, node_reader.js,
dts_reader.py)
describes what its declarations say in the same terms, as JSON:
  {"language": ..., "problems": [...],
   "functions": {export: {"convention": "cdecl", "result": "int32"|"void",
                          "params": ["int32"|"text_in"|"text_buffer"|"record:<name>"|"pointer"|"int32_out", ...]}},
   "records": {name: {"size": bytes, "fields": [[name, offset, "u8"|"u16"|"u32"], ...]}},
A language whose declarations do not say something leaves it out (TypeScript:
the convention, record sizes, and field offsets and types, giving only the
field names); the rest is compared.
   "helpers": {name: {"inputs": n, "returns": ["bool"|"int"|"text", ...],
                      "forwards": ["in0"|"out", ...]}},
   "docs": {export: {"text": ..., "deprecated": reason or null}}}
"helpers" are the helpers of the exports whose result is a bool or that take a
text buffer, named after the export without "KEVRA_": "inputs" counts their
parameters, "returns" lists what they give back (the result, then each
buffer's text), "forwards" says what each parameter of the export receives
(the k-th input of the helper, or a fresh buffer for a text that only comes
out).
"docs" are the documentation comments of the declarations: each must begin
with the comment above the function in the header (whitespace aside), and
may add one note, on shared blocks, which it must add exactly where the
header's list of families whose int32_t parameters the driver may take as
addresses covers the function's section and the function has such a
parameter; "deprecated" gives the reason a language marks a function to
avoid with, which exactly the header's handler functions have, and which must
be the header's KEVRA_HANDLER_REASON_. These are read from the header's text
here, by another reading than the generator's.

  compare.py <clang> <kevrad2c.h> <reader.json>
"""
import json
import re
import subprocess
import sys

PREFIX = "KEVRA_"
ADAPTER_PREFIX = "KEVRAD2C_"  # the adapter's own functions, with no helpers of the kind above
ADAPTER_FUNCTIONS = 8
FIELD_TYPES = {"uint8_t": "u8", "uint16_t": "u16", "uint32_t": "u32"}


def clang(clang_path, header, *flags):
    command = [clang_path, "-x", "c", "-std=c11", "--target=i686-w64-mingw32", "-fsyntax-only", *flags, header]
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def comment_text(node):
    if node.get("kind") == "TextComment":
        return node.get("text", "")
    return " ".join(comment_text(child) for child in node.get("inner", []))


def param_kind(function, param, problems):
    qual = param["type"]["qualType"]
    name = param.get("name", "")
    if qual == "int32_t":
        return "int32"
    if qual == "const char *":
        return "text_in"
    if qual == "void *":
        return "pointer"
    if qual == "int32_t *":
        return "int32_out"
    if qual == "char *" and function.startswith(ADAPTER_PREFIX):
        return "text_buffer"
    if qual == "char *":
        if name.endswith("_io"):
            return "text_io"
        if name.endswith("_out"):
            return "text_out"
        problems.append(f"{function}: char * parameter {name!r} is named neither ..._io nor ..._out")
        return "text_buffer"
    match = re.fullmatch(r"(\w+) \*", qual)
    if match:
        return "record:" + match.group(1)
    problems.append(f"{function}: parameter {name!r} of type {qual!r} has no counterpart in the bindings")
    return qual


def header_model(clang_path, header):
    """The exports and records as the header declares them."""
    problems = []
    ast = json.loads(clang(clang_path, header, "-fparse-all-comments", "-Xclang", "-ast-dump=json"))
    functions, fields = {}, {}
    for decl in ast.get("inner", []):
        name = decl.get("name", "")
        if decl.get("kind") == "FunctionDecl" and name.startswith((PREFIX, ADAPTER_PREFIX)):
            qual = decl["type"]["qualType"]
            params = [param_kind(name, p, problems) for p in decl.get("inner", []) if p.get("kind") == "ParmVarDecl"]
            comments = [comment_text(c) for c in decl.get("inner", []) if c.get("kind") == "FullComment"]
            tag = re.search(r"\[(bool|int|void)\b", " ".join(comments))
            result = qual.split("(")[0].strip()
            functions[name] = {
                "convention": "cdecl" if "__attribute__((cdecl))" in qual else "default",
                "result": {"int32_t": "int32", "void": "void", "void *": "pointer"}.get(result, result),
                "params": params,
                "kind": tag.group(1) if tag else ("void" if result == "void" else "int"),
            }
        elif decl.get("kind") == "RecordDecl" and decl.get("completeDefinition"):
            fields[name] = [(f["name"], FIELD_TYPES.get(f["type"]["qualType"], f["type"]["qualType"]))
                            for f in decl.get("inner", []) if f.get("kind") == "FieldDecl"]
    layouts = {}
    dump = clang(clang_path, header, "-Xclang", "-fdump-record-layouts-simple")
    for match in re.finditer(r"Type: struct (\w+)\s+Layout: <ASTRecordLayout\s+Size:(\d+).*?FieldOffsets: \[([\d, ]*)\]>",
                             dump, re.S):
        offsets = [int(bits) // 8 for bits in match.group(3).split(",") if bits.strip()]
        layouts[match.group(1)] = (int(match.group(2)) // 8, offsets)
    records = {}
    for function in functions.values():
        for param in function["params"]:
            if param.startswith("record:"):
                name = param[len("record:"):]
                size, offsets = layouts[name]
                records[name] = {"size": size,
                                 "fields": [[n, o, t] for (n, t), o in zip(fields[name], offsets)]}
    return functions, records, problems


# The header's sections, by the name under which its note on 64-bit hosts lists
# the families whose int32_t parameters the driver may take as addresses.
SECTION_FAMILIES = {"Capture and biometric data": "capture", "Display output": "display",
                    "Certificates and document hashes": "security",
                    "Driver options and configuration variables": "settings",
                    "Dialog scripts": "dialogs", "Dialog objects": "dialogs"}


def header_docs(header, functions):
    """Each function's comment (the one just above its declaration, one line),
    whether a shared-block note is due, and which functions are the handlers
    with the reason they are to be avoided."""
    text = open(header, encoding="utf-8").read()
    block = text[text.index("By family, the driver may take"):]
    listed = set(re.findall(r"^ \*   (\w+)\s{2,}", block[:block.index("*/")], re.M))
    reason = re.search(r'#define KEVRA_HANDLER_REASON_\s*\\\s*"([^"]*)"', text).group(1)
    docs, section = {}, None
    for match in re.finditer(r"/\* ---- ([^-\n]+?) ----|(/\*(?:(?!\*/).)*\*/)\s*\n(KEVRA_API[^\n]*KEVRA_CALL (\w+)\()", text, re.S):
        if match.group(1):
            section = match.group(1).strip()
            continue
        name = match.group(4)
        comment = re.sub(r"^\s*\*(?!/)", "", match.group(2)[2:-2], flags=re.M)
        takes_int = "int32" in functions.get(name, {}).get("params", [])
        docs[name] = {"text": " ".join(comment.split()),
                      "note": SECTION_FAMILIES.get(section) in listed and takes_int and name.startswith(PREFIX),
                      "deprecated": reason if "KEVRA_HANDLER_API" in match.group(3) else None}
    return docs


def compare_docs(expected, declared, faults):
    """The documentation comments against the header's (see above)."""
    squeeze = lambda s: "".join(s.split())
    for name in sorted(expected):
        doc = declared.get(name)
        if doc is None:
            faults.append(f"doc {name}: none")
            continue
        want, got = squeeze(expected[name]["text"]), squeeze(doc["text"] or "")
        if not got.startswith(want):
            faults.append(f"doc {name}: {doc['text']!r} does not begin with the header's {expected[name]['text']!r}")
            continue
        note = "sharedblock" in got[len(want):].lower()
        if note != expected[name]["note"]:
            faults.append(f"doc {name}: {'a' if note else 'no'} note on shared blocks, the header asks for "
                          f"{'one' if expected[name]['note'] else 'none'}")
        reason = expected[name]["deprecated"]
        if (doc.get("deprecated") is None) != (reason is None) or \
                (reason is not None and squeeze(reason).lower() not in squeeze(doc["deprecated"]).lower()):
            faults.append(f"doc {name}: marked to avoid with {doc.get('deprecated')!r}, the header's reason: {reason!r}")


def expected_helper(function):
    """The helper an export gets, or None: for a bool result or a text buffer."""
    params = function["params"]
    if function["kind"] != "bool" and not any(p in ("text_io", "text_out") for p in params):
        return None
    returns = [function["kind"]] if function["kind"] in ("bool", "int") else []
    forwards, inputs = [], 0
    for param in params:
        if param == "text_out":
            forwards.append("out")
            returns.append("text")
            continue
        forwards.append(f"in{inputs}")
        inputs += 1
        if param == "text_io":
            returns.append("text")
    return {"inputs": inputs, "returns": returns, "forwards": forwards}


def compare(functions, records, declared, header_path):
    """Every difference between the header's model and one reader's description."""
    faults = [f"{declared['language']} reader: {p}" for p in declared.get("problems", [])]

    def same_names(what, expected, actual):
        for name in sorted(set(expected) - set(actual)):
            faults.append(f"{what} {name}: in the header, not declared")
        for name in sorted(set(actual) - set(expected)):
            faults.append(f"{what} {name}: declared, not in the header")

    raw = {name: {"convention": f["convention"], "result": f["result"],
                  "params": ["text_buffer" if p in ("text_io", "text_out") else p for p in f["params"]]}
           for name, f in functions.items()}
    same_names("export", raw, declared["functions"])
    for name in sorted(set(raw) & set(declared["functions"])):
        for key in ("convention", "result", "params"):
            if key not in declared["functions"][name]:
                continue  # the language does not say (TypeScript types have no convention)
            want, got = raw[name][key], declared["functions"][name][key]
            if want != got:
                faults.append(f"export {name}: {key} {got}, the header has {want}")

    same_names("record", records, declared["records"])
    for name in sorted(set(records) & set(declared["records"])):
        record = declared["records"][name]
        if "size" not in record:  # field names alone (TypeScript types say no more)
            record = {"size": records[name]["size"],
                      "fields": [[f, o, t] for f, (_, o, t) in zip(record["fields"], records[name]["fields"])]
                      if len(record["fields"]) == len(records[name]["fields"]) else record["fields"]}
        for key in ("size", "fields"):
            want, got = records[name][key], record.get(key)
            if want != got:
                faults.append(f"record {name}: {key} {got}, the header has {want}")

    if "docs" in declared:
        compare_docs(header_docs(header_path, functions), declared["docs"], faults)
    else:
        faults.append("the reader describes no documentation")

    helpers = {name[len(PREFIX):]: h for name, h in ((n, expected_helper(f)) for n, f in functions.items()
                                                     if n.startswith(PREFIX)) if h}
    same_names("helper", helpers, declared["helpers"])
    for name in sorted(set(helpers) & set(declared["helpers"])):
        for key in ("inputs", "returns", "forwards"):
            want, got = helpers[name][key], declared["helpers"][name].get(key)
            if want != got:
                faults.append(f"helper {name}: {key} {got}, the header asks for {want}")
    return faults, len(raw), len(records), len(helpers)


def main():
    clang_path, header, reader_output = sys.argv[1:4]
    functions, records, problems = header_model(clang_path, header)
    own = [name for name in functions if name.startswith(ADAPTER_PREFIX)]
    if problems or len(functions) - len(own) != 125 or len(own) != ADAPTER_FUNCTIONS:
        print("\n".join(problems) or f"the header declares {len(functions) - len(own)} exports and {len(own)} "
              f"functions of the adapter's own, expected 125 and {ADAPTER_FUNCTIONS}")
        return 1
    with open(reader_output) as f:
        declared = json.load(f)
    faults, n_exports, n_records, n_helpers = compare(functions, records, declared, header)
    for fault in faults:
        print("FAIL:", fault)
    verdict = "differ from" if faults else "match"
    print(f"{declared['language']}: {n_exports} exports, {n_records} records, {n_helpers} helpers and their "
          f"documentation {verdict} the header")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
