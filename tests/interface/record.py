#!/usr/bin/env python3
"""Reads the interface record (exports.txt), checks that it is complete and
consistent, and writes it out as a C++ header for the stand-in driver and the
conformance test.

    record.py exports.txt out.h
"""
import re
import sys

REGISTERS = ["eax", "edx", "ecx"]
RESULTS = {"none": "None", "int32": "Int32", "bool": "Bool"}
MAX_PARAMS = 6
MAX_WORDS = 7


class RecordError(Exception):
    pass


def parse_record_layout(fields, where):
    if len(fields) < 5:
        raise RecordError(f"{where}: a record needs a name, two sizes and its fields")
    name, driver, host = fields[1], int(fields[2]), int(fields[3])
    layout = []
    for f in fields[4:]:
        m = re.fullmatch(r"(\d+):(\d+)>(\d+)", f)
        if not m:
            raise RecordError(f"{where}: field '{f}' is not driver-offset:size>host-offset")
        d, s, h = (int(x) for x in m.groups())
        if s not in (1, 2, 4) or d % s or d + s > driver or h + s > host:
            raise RecordError(f"{where}: field '{f}' does not fit the record")
        layout.append((d, s, h))
    if sum(s for _, s, _ in layout) != host:
        raise RecordError(f"{where}: the fields of '{name}' do not fill its {host} host bytes")
    return name, driver, host, layout


# The argument notations that name one parameter, and the words each stands for.
ARGUMENT_FORMS = [
    (r"p(\d)", ["Value"]),
    (r"lo8\(p(\d)\)", ["Lo8"]),
    (r"short\(p(\d)\)", ["Short"]),
    (r"short\(p(\d)-suffix\)", ["ShortLessSuffix"]),
    (r"open\(p(\d)\)", ["OpenShort", "Max255"]),
    (r"result\(p(\d)\)", ["Result"]),
    (r"open\(result\(p(\d)\)\)", ["OpenResult", "Max255"]),
]


def parse_argument(text, records, where):
    """One argument expression: a list of (kind, param, record, constant) words."""
    for pattern, kinds in ARGUMENT_FORMS:
        m = re.fullmatch(pattern, text)
        if m:
            return [(k, int(m[1]), 0, 255 if k == "Max255" else 0) for k in kinds]
    m = re.fullmatch(r"&(\w+)\(p(\d)\)", text)
    if m:
        names = [r[0] for r in records]
        if m[1] not in names:
            raise RecordError(f"{where}: unknown record '{m[1]}'")
        return [("Record", int(m[2]), names.index(m[1]), 0)]
    if re.fullmatch(r"-?\d+", text):
        return [("Constant", 0, 0, int(text))]
    raise RecordError(f"{where}: cannot read argument '{text}'")


def parse_placement(tokens, records, where):
    """The driver arguments of a line, as words in order, checked against their registers."""
    if tokens == ["none"]:
        return []
    words = []
    for token in tokens:
        place, _, expr = token.partition("=")
        if place == "stack":
            if len(words) != 3:
                raise RecordError(f"{where}: stack arguments before the three registers are filled")
            for part in re.findall(r"[^,()]+(?:\((?:[^()]|\([^()]*\))*\))?", expr):
                words += parse_argument(part, records, where)
            continue
        regs = place.split(":")
        expected = REGISTERS[len(words):len(words) + len(regs)]
        if regs != expected:
            raise RecordError(f"{where}: '{place}' given where {':'.join(expected) or 'the stack'} comes next")
        got = parse_argument(expr, records, where)
        if len(got) != len(regs):
            raise RecordError(f"{where}: '{expr}' takes {len(got)} words, placed in {len(regs)} registers")
        words += got
    if len(words) > MAX_WORDS:
        raise RecordError(f"{where}: more than {MAX_WORDS} driver words")
    return words


PARAM_OF_WORD = {"Value": "Int", "Lo8": "Int", "Short": "Text", "ShortLessSuffix": "Text", "OpenShort": "TextInOut",
                 "Result": "TextOut", "OpenResult": "TextOut", "Record": "Record"}


def parameters(words, where):
    kinds = {}
    for kind, param, _, _ in words:
        if kind in ("Max255", "Constant"):
            continue
        if param in kinds:
            raise RecordError(f"{where}: p{param} is handed over twice")
        kinds[param] = PARAM_OF_WORD[kind]
    count = max(kinds, default=0)
    if sorted(kinds) != list(range(1, count + 1)) or count > MAX_PARAMS:
        raise RecordError(f"{where}: the parameters are not p1 to p{count}, each once")
    return [kinds[i] for i in range(1, count + 1)]


def parse(path):
    records, lines = [], []
    with open(path, encoding="ascii") as f:
        for number, raw in enumerate(f, 1):
            text = raw.split("#", 1)[0].strip() if raw.lstrip().startswith("#") else raw.strip()
            if not text:
                continue
            where = f"{path}:{number}"
            fields = text.split()
            if fields[0] == "record":
                records.append(parse_record_layout(fields, where))
                continue
            suffix = ""
            if fields[-1].startswith("suffix="):
                suffix = fields.pop()[len("suffix="):]
            if len(fields) < 5:
                raise RecordError(f"{where}: expected export, entry, arguments, result and value without driver")
            export, entry, placement, result, nodrv = fields[0], fields[1], fields[2:-2], fields[-2], fields[-1]
            if not export.startswith("KEVRA_"):
                raise RecordError(f"{where}: '{export}' lacks the KEVRA_ prefix")
            if result not in RESULTS:
                raise RecordError(f"{where}: result '{result}' is none of {', '.join(RESULTS)}")
            if (result == "none") != (nodrv == "-") or (nodrv != "-" and nodrv not in ("0", "-1")):
                raise RecordError(f"{where}: value without driver '{nodrv}' does not suit result {result}")
            words = parse_placement(placement, records, where)
            if any(w[0] == "ShortLessSuffix" for w in words) != bool(suffix):
                raise RecordError(f"{where}: a suffix line hands over its first text without the suffix")
            lines.append({"text": " ".join(text.split()), "export": export, "entry": entry, "suffix": suffix,
                          "words": words, "params": parameters(words, where), "result": RESULTS[result],
                          "nodrv": None if nodrv == "-" else int(nodrv), "where": where})
    return records, lines


def entries_of(lines, records):
    """The driver's entries, in order of first appearance, with what each receives."""
    entries = {}
    for line in lines:
        words = line["words"]
        shape = {
            "words": len(words),
            "address": [int(k in ("Short", "ShortLessSuffix", "OpenShort", "Result", "OpenResult", "Record")) for k, *_ in words],
            "text": [int(k in ("OpenShort", "Result", "OpenResult")) for k, *_ in words],
            "record": [records[r][1] if k == "Record" else 0 for k, _, r, _ in words],
        }
        seen = entries.setdefault(line["entry"], shape)
        if seen != shape:
            raise RecordError(f"{line['where']}: entry {line['entry']} receives other arguments than on an earlier line")
    return entries


def check_whole(lines, entries):
    exports = {}
    for line in lines:
        key = (line["export"], line["suffix"])
        if key in exports:
            raise RecordError(f"{line['where']}: {line['export']} given twice")
        exports[key] = line
    plain = {e for e, s in exports if not s}
    if len(plain) != 125:
        raise RecordError(f"{len(plain)} exports recorded, the adapter has 125")
    if len(entries) != 123:
        raise RecordError(f"{len(entries)} entries recorded, the driver has 123")
    for export, suffix in exports:
        if suffix and export not in plain:
            raise RecordError(f"the suffix line of {export} has no plain line")


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit(records, lines, entries, source):
    names = list(entries)
    out = [f"// Generated from {source} by record.py: edit the record, not this file.",
           "#pragma once", "", "#include <cstdint>", "", "namespace interface_record {", "",
           "// What one word handed to the entry carries.",
           "enum class Word : std::uint8_t { Value, Lo8, Short, ShortLessSuffix, OpenShort, Max255, Result, OpenResult, Record, Constant };",
           "// What the host passes as one C parameter.",
           "enum class Param : std::uint8_t { Int, Text, TextInOut, TextOut, Record };",
           "enum class Result : std::uint8_t { None, Int32, Bool };", "",
           "struct Field { std::uint8_t driverOffset, size, hostOffset; };",
           "struct Layout { const char* name; std::uint32_t driverBytes, hostBytes, fieldCount; Field fields[6]; };",
           "struct DriverWord { Word kind; std::uint8_t param; std::uint8_t record; std::int32_t constant; };",
           "struct Line {",
           "    const char* text;        // the line as written in the record",
           "    const char* exportName;",
           "    const char* entry;",
           "    const char* suffix;      // nonempty: the line holds when the first text ends with it",
           "    std::uint32_t paramCount;",
           "    Param params[6];",
           "    std::uint32_t wordCount;",
           "    DriverWord words[7];",
           "    Result result;",
           "    bool hasWithoutDriver;",
           "    std::int32_t withoutDriver;",
           "};",
           "// An entry of the driver: its words, which are addresses, which return a",
           "// text, which carry a record (its driver size), and the stack bytes it removes.",
           "struct Entry {",
           "    const char* name;",
           "    std::uint32_t wordCount, stackBytes;",
           "    std::uint8_t address[7], returnsText[7], recordBytes[7];",
           "};", ""]
    out.append("inline constexpr Layout kLayouts[] = {")
    for name, driver, host, layout in records:
        fields = ", ".join(f"{{{d}, {s}, {h}}}" for d, s, h in layout)
        out.append(f"    {{{c_string(name)}, {driver}, {host}, {len(layout)}, {{{fields}}}}},")
    out.append("};")
    out.append(f"inline constexpr std::uint32_t kEntryCount = {len(names)};")
    out.append("inline constexpr Entry kEntries[] = {")
    for name in names:
        e = entries[name]
        pad = lambda xs: ", ".join(str(x) for x in xs + [0] * (MAX_WORDS - len(xs)))
        out.append(f"    {{{c_string(name)}, {e['words']}, {4 * max(0, e['words'] - 3)}, "
                   f"{{{pad(e['address'])}}}, {{{pad(e['text'])}}}, {{{pad(e['record'])}}}}},")
    out.append("};")
    out.append(f"inline constexpr std::uint32_t kLineCount = {len(lines)};")
    out.append("inline constexpr Line kLines[] = {")
    for line in lines:
        params = ", ".join(f"Param::{p}" for p in line["params"]) or ""
        words = ", ".join(f"{{Word::{k}, {p}, {r}, {c}}}" for k, p, r, c in line["words"])
        nodrv = line["nodrv"]
        out.append(f"    {{{c_string(line['text'])}, {c_string(line['export'])}, {c_string(line['entry'])}, "
                   f"{c_string(line['suffix'])}, {len(line['params'])}, {{{params}}}, {len(line['words'])}, {{{words}}}, "
                   f"Result::{line['result']}, {'true' if nodrv is not None else 'false'}, {nodrv or 0}}},")
    out.append("};")
    out.append("")
    out.append("// The entries as X(position, name), position counted from 1 in kEntries.")
    out.append("#define KEVRA_RECORD_ENTRIES(X) \\")
    out.extend(f"    X({i + 1}, {name}) \\" for i, name in enumerate(names))
    out.append("")
    out.append("}  // namespace interface_record")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        records, lines = parse(argv[1])
        entries = entries_of(lines, records)
        check_whole(lines, entries)
    except RecordError as e:
        print(f"record.py: {e}", file=sys.stderr)
        return 1
    text = emit(records, lines, entries, "tests/interface/exports.txt")
    try:
        with open(argv[2], encoding="ascii") as f:
            if f.read() == text:
                return 0
    except FileNotFoundError:
        pass
    with open(argv[2], "w", encoding="ascii") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
