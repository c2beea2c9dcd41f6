#!/usr/bin/env python3
"""The record reader refuses a record with a slip in it: each case edits one
line of the real record and expects the reader to stop with the fault named.
The unedited record must pass."""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record  # noqa: E402

RECORD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "exports.txt")

# (what, text in the record, its replacement, words the error must contain)
CASES = [
    ("registers out of order", "setPID                           eax=p1 edx=short(p2)",
     "setPID                           edx=short(p2) eax=p1", "'edx' given where eax comes next"),
    ("stack word while ECX is free", "OverrideKey                      eax=p1 edx=p2 ecx=p3 stack=p4,p5",
     "OverrideKey                      eax=p1 edx=p2 stack=p3,p4,p5", "stack arguments before the three registers"),
    ("an open text in one register", "checkCom                         eax=lo8(p1) edx:ecx=open(p2)",
     "checkCom                         eax=lo8(p1) edx=open(p2)", "takes 2 words"),
    ("a parameter handed twice", "UID_SetName                      eax=p1 edx=p2",
     "UID_SetName                      eax=p1 edx=p1", "p1 is handed over twice"),
    ("a parameter skipped", "UID_SetName                      eax=p1 edx=p2",
     "UID_SetName                      eax=p1 edx=p3", "not p1 to p3"),
    ("one entry, two shapes", "checkConnectedPad                eax=short(p1) edx=p2 ecx=p3 stack=p4,open(p5)",
     "checkConnectedPad                eax=short(p1) edx=p2 ecx=p3 stack=p4,result(p5)", "receives other arguments"),
    ("an export left out", "KEVRA_UID_Release                     UID_Release                      none"
     "                                                none   -\n", "", "124 exports recorded"),
    ("an export twice", "KEVRA_UID_Release                     UID_Release",
     "KEVRA_UID_Run                         UID_Release", "given twice"),
    ("a value without driver for a result of none", "RegisterBigButtonHandler         eax=p1"
     "                                              none   -", "RegisterBigButtonHandler         eax=p1"
     "                                              none   0", "does not suit result none"),
    ("an unknown result kind", "GetOEMType                       none                                                int32",
     "GetOEMType                       none                                                int16", "result 'int16'"),
    ("an unknown record", "eax=&frame(p1)", "eax=&pen(p1)", "unknown record 'pen'"),
    ("a record field past its end", "16:4>10", "16:4>11", "does not fit"),
    ("a suffix line without its cut text", "eax=short(p1-suffix) edx=p3", "eax=short(p1) edx=p3", "without the suffix"),
]


def read(text):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="ascii") as f:
        f.write(text)
        path = f.name
    try:
        records, lines = record.parse(path)
        record.check_whole(lines, record.entries_of(lines, records))
    finally:
        os.unlink(path)


def main():
    with open(RECORD, encoding="ascii") as f:
        original = f.read()
    failed = 0
    try:
        read(original)
        print("ok: the record as written is read")
    except record.RecordError as e:
        print(f"FAIL: the record as written is refused: {e}")
        failed += 1
    for what, old, new, expected in CASES:
        if original.count(old) != 1:
            print(f"FAIL {what}: the text to edit is not in the record exactly once")
            failed += 1
            continue
        try:
            read(original.replace(old, new))
            print(f"FAIL {what}: read without complaint, expected an error with \"{expected}\"")
            failed += 1
        except record.RecordError as e:
            if expected in str(e):
                print(f"ok: {what}: {e}")
            else:
                print(f"FAIL {what}: error \"{e}\", expected one with \"{expected}\"")
                failed += 1
    print(f"record_tests: {len(CASES) + 1 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
