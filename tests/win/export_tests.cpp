// Every export against the recording stand-in, driven row by row from the
// entry list: without a driver (its value, no call, no byte touched) and with
// one (its own entry once, every argument in its register or stack slot,
// texts as short strings, results widened, texts and records copied back).
#include <cstdio>
#include <string>
#include <vector>

#include "export_calls.h"

using namespace harness;

namespace {

// Checks one recorded call against the row: its entry, every argument slot.
void CheckArguments(const Call& c, const char* what) {
    const EntryRow& row = c.row;
    const std::string name = Name(row);
    // Only a single recorded call can be checked. Any other count returns early, because calls[0]
    // would then be missing or would belong to a different call.
    if (!OK(t_recorder.count == 1, "%s %s: %d entry calls, expected 1", name.c_str(), what, t_recorder.count)) return;
    const StandinCall& got = t_recorder.calls[0];
    OK(got.entry == static_cast<std::uint32_t>(row.index), "%s %s: reached entry %u, expected %d (%s)", name.c_str(), what,
       got.entry, row.index, std::string(row.entry).c_str());
    // For each driver argument i, roles[i] says how it must be derived and sources[i] gives the
    // export parameter k it comes from, so one export parameter can feed several driver slots.
    const auto roles = row.DriverArgs();
    const auto sources = row.DriverArgSources();
    for (std::size_t i = 0; i < row.DriverArgCount(); ++i) {
        const std::size_t k = sources[i];
        // The first three driver arguments travel in EAX, EDX and ECX and the rest on the stack.
        // The label is used only in failure messages.
        const char* slot = i == 0 ? "EAX" : i == 1 ? "EDX" : i == 2 ? "ECX" : "stack";
        const std::uint32_t v = got.args[i];
        switch (roles[i]) {
        case Arg::Value:
            OK(v == c.args[k], "%s %s: argument %zu (%s) is 0x%08X, expected p%zu 0x%08X", name.c_str(), what, i + 1, slot, v, k + 1,
               c.args[k]);
            break;
        // Only the low byte of the caller's value may reach the driver. For example, p1 = 0x1FF
        // must arrive as 0x000000FF.
        case Arg::Lo8:
            OK(v == (c.args[k] & 0xFF), "%s %s: argument %zu (%s) is 0x%08X, expected low 8 bits 0x%02X", name.c_str(), what, i + 1,
               slot, v, c.args[k] & 0xFF);
            break;
        case Arg::ShortStr:
        case Arg::OpenStr: {
            // The message reads the first received byte as the length and takes one from
            // expected's size for it. So ShortOf yields a length byte followed by the characters,
            // and memcmp checks exactly that many bytes.
            const std::string expected = c.ShortOf(k);
            OK(v != 0 && std::memcmp(got.text[i], expected.data(), expected.size()) == 0,
               "%s %s: argument %zu (%s) is the short string of p%zu (length %u, expected %zu)", name.c_str(), what, i + 1, slot,
               k + 1, got.text[i][0], expected.size() - 1);
            break;
        }
        case Arg::ResultBuf:
        case Arg::OpenResult: {
            // The flag starts as v != 0, so a null buffer fails even when the recorded bytes are
            // all zero.
            bool zero = v != 0;
            for (unsigned char b : got.text[i]) zero &= b == 0;
            OK(zero, "%s %s: argument %zu (%s) is a zero-filled result buffer", name.c_str(), what, i + 1, slot);
            break;
        }
        case Arg::Max255:
            OK(v == 255, "%s %s: argument %zu (%s) is %u, expected 255", name.c_str(), what, i + 1, slot, v);
            break;
        case Arg::Record:
            // The pointer must be non-null and differ from the caller's, so the export hands the
            // driver a record of its own rather than the caller's memory.
            OK(v != 0 && v != c.args[k], "%s %s: argument %zu (%s) is the export's own record", name.c_str(), what, i + 1, slot);
            break;
        }
    }
    // Only arguments after the third are on the stack: five driver arguments give 2, and two give
    // 0. The conditional keeps the unsigned subtraction from wrapping.
    OK(got.stackCount == (row.DriverArgCount() > 3 ? row.DriverArgCount() - 3 : 0u), "%s %s: stack arguments", name.c_str(), what);
}

// What a caller's buffer must hold after a text of the reply came back into it.
void CheckTextOut(Call& c, std::size_t k, const std::string& reply, const char* what) {
    // The expected buffer starts from the snapshot taken before the call, including the guard
    // bytes on both sides, and the reply plus its NUL is laid at kGuard. Writing "abc" may change
    // only 4 bytes; any other changed byte fails the comparison.
    std::vector<unsigned char> expected = c.before[k];
    std::memcpy(expected.data() + kGuard, reply.c_str(), reply.size() + 1);
    OK(c.buffers[k].bytes == expected, "%s %s: p%zu holds the %zu returned characters and a NUL, nothing else changed",
       Name(c.row).c_str(), what, k + 1, reply.size());
}

// The driver's bytes for each record kind and what the host must receive.
struct RecordCase {
    Kind kind;
    // The driver bytes are what the recording driver copies out as its record; the host bytes are
    // laid over the caller's buffer at kGuard to form the expected result.
    std::vector<unsigned char> driver, host;
};
const RecordCase kRecordCases[] = {
    {Kind::FrameRec,
     {0x01, 0x02, 0x03, 0x04, 0x05, 0xA6, 0xA7, 0xA8, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0xAE, 0xAF, 0xB0, 0x11, 0x12, 0x13, 0x14},
     {0x01, 0x02, 0x03, 0x04, 0x05, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x12, 0x13, 0x14}},
    {Kind::SensorRec,
     {0x01, 0x02, 0x83, 0x04, 0x05, 0xF6, 0x07, 0x08, 0x09, 0x0A, 0xFF, 0x0C},
     {0x01, 0x02, 0x83, 0x04, 0x05, 0xF6, 0x07, 0x08, 0x09, 0x0A, 0xFF, 0x0C}},
    {Kind::StopRec, {0x11, 0x80, 0x33, 0xFE, 0x55, 0x66}, {0x11, 0x80, 0x33, 0xFE, 0x55, 0x66}},
};
const RecordCase& RecordCaseFor(Kind k) {
    for (const RecordCase& rc : kRecordCases)
        if (rc.kind == k) return rc;
    // A kind missing from the table falls back to the first case rather than failing.
    return kRecordCases[0];
}

void WithDriver(const Adapter& a) {
    for (const EntryRow& row : kevra::kEntryList) {
        // The name is compared as text, so only the row whose entry is exactly FinalizeDLL is
        // skipped.
        if (row.entry == "FinalizeDLL") continue;  // covered with the lifecycle
        const std::string name = Name(row);
        Call c(row);
        t_recorder.script = Script{};
        // This value has a low byte of 0x01 under nonzero upper bits. A Bool result must come back
        // as exactly 1, and an Int32 result must keep all 32 bits.
        t_recorder.script.eax = 0xABCDEF01;
        SetScriptText(t_recorder.script, "reply from " + std::string(row.entry));
        t_recorder.script.writeRecord = true;
        // Each record parameter copies its driver bytes over the same script record, so with more
        // than one the last one's bytes are what the driver sends.
        for (std::size_t k = 0; k < row.paramCount; ++k)
            if (IsRecord(row.params[k])) {
                const RecordCase& rc = RecordCaseFor(row.params[k]);
                std::memcpy(t_recorder.script.record, rc.driver.data(), rc.driver.size());
            }
        const CallOutcome out = c.Run(a);
        CheckArguments(c, "with driver");
        OK(out.espDelta == 0 && out.registersPreserved, "%s: stack balanced (%d) and EBX/ESI/EDI/EBP preserved", name.c_str(),
           out.espDelta);
        if (row.result == Result::Bool)
            OK(out.eax == 1, "%s: AL 0x01 under garbage returns %d", name.c_str(), static_cast<std::int32_t>(out.eax));
        if (row.result == Result::Int32)
            OK(out.eax == 0xABCDEF01, "%s: 32-bit result 0x%08X", name.c_str(), out.eax);
        for (std::size_t k = 0; k < row.paramCount; ++k) {
            const Kind kind = row.params[k];
            if (IsOut(kind)) CheckTextOut(c, k, "reply from " + std::string(row.entry), "with driver");
            // A plain input text must leave the caller's buffer, guard bytes included, exactly as
            // it was.
            if (kind == Kind::Str) OK(c.buffers[k].bytes == c.before[k], "%s: input text p%zu not written", name.c_str(), k + 1);
            if (IsRecord(kind)) {
                std::vector<unsigned char> expected = c.before[k];
                const RecordCase& rc = RecordCaseFor(kind);
                std::memcpy(expected.data() + kGuard, rc.host.data(), rc.host.size());
                OK(c.buffers[k].bytes == expected, "%s: record copied field by field, nothing past it", name.c_str());
                // A null record: the entry is still called, nothing is written.
                Call n(row);
                // nullText is set before Prepare and the argument is zeroed after it, so the
                // export really receives a null pointer in that slot.
                n.nullText[k] = true;
                n.Prepare();
                n.args[k] = 0;
                // The counter is cleared because the export is called directly here instead of
                // through Run, so the single-call check counts only this call.
                t_recorder.count = 0;
                const CallOutcome o = CallExport(reinterpret_cast<const void*>(GetProcAddress(a.Module(), name.c_str())), n.args);
                OK(t_recorder.count == 1 && o.espDelta == 0, "%s with a null record: entry called once, no fault", name.c_str());
            }
        }
    }
}

// The cases show a Bool result read as the signed low byte of EAX: 0x12345600 gives 0, 0x000000FF
// gives -1 and 0x7FFFFF80 gives -128. An Int32 result keeps EAX whole, so 0xFFFFFFFE gives -2.
// Only rows whose result kind matches a case are called.
void ResultWidening(const Adapter& a) {
    struct Case {
        Result kind;
        std::uint32_t eax;
        std::int32_t expected;
    } cases[] = {
        {Result::Bool, 0xABCDEF01, 1},   {Result::Bool, 0x12345600, 0},   {Result::Bool, 0x000000FF, -1},
        {Result::Bool, 0x7FFFFF80, -128}, {Result::Bool, 0xFFFFFF01, 1},  {Result::Int32, 300, 300},
        {Result::Int32, 0xFFFFFFFE, -2}, {Result::Int32, 0x80000000, INT32_MIN},
    };
    for (const EntryRow& row : kevra::kEntryList)
        for (const Case& rc : cases) {
            if (row.result != rc.kind) continue;
            Call c(row);
            t_recorder.script = Script{};
            t_recorder.script.eax = rc.eax;
            const CallOutcome out = c.Run(a);
            OK(static_cast<std::int32_t>(out.eax) == rc.expected, "%s: EAX 0x%08X returns %d, expected %d", Name(row).c_str(),
               rc.eax, static_cast<std::int32_t>(out.eax), rc.expected);
        }
}

// Texts of every length that matters, in and out, for every row that has texts.
void TextEdgeCases(const Adapter& a) {
    std::string high(255, '\0');
    // The 255 bytes run from 0x80 upward and wrap every 0x7F characters: i = 0 gives 0x80, i = 126
    // gives 0xFE and i = 127 gives 0x80 again. None of them is NUL or below 0x80.
    for (std::size_t i = 0; i < high.size(); ++i) high[i] = static_cast<char>(0x80 + i % 0x7F);
    struct In {
        const char* what;
        std::string text;
        bool null;
    } inputs[] = {
        {"empty", "", false},           {"200 characters", std::string(200, 'a'), false},
        {"255 characters", high, false}, {"256 characters", std::string(256, 'b'), false},
        {"300 characters", std::string(300, 'c'), false}, {"null", "", true},
    };
    struct Out {
        const char* what;
        bool write;
        std::string text;
    } outputs[] = {
        {"nothing written", false, ""},
        {"3 characters", true, "abc"},
        {"200 characters", true, std::string(200, '\xC8')},
        {"255 characters", true, std::string(255, 'z')},
    };
    for (const EntryRow& row : kevra::kEntryList) {
        // Rows of shape Own are skipped here; configurePad is checked against its own table
        // further down.
        if (row.shape == kevra::Shape::Own) continue;  // configurePad has its own table
        bool hasText = false, hasOut = false;
        for (std::size_t k = 0; k < row.paramCount; ++k) {
            hasText |= IsText(row.params[k]);
            hasOut |= IsOut(row.params[k]);
        }
        if (hasText)
            for (const In& in : inputs) {
                Call c(row);
                for (std::size_t k = 0; k < row.paramCount; ++k)
                    if (IsText(row.params[k])) c.SetText(k, in.text, in.null);
                t_recorder.script = Script{};
                c.Run(a);
                CheckArguments(c, in.what);
            }
        if (hasOut)
            for (const Out& o : outputs) {
                Call c(row);
                t_recorder.script = Script{};
                if (o.write) SetScriptText(t_recorder.script, o.text);
                c.Run(a);
                for (std::size_t k = 0; k < row.paramCount; ++k)
                    if (IsOut(row.params[k])) {
                        // An entry that writes nothing leaves its buffer as it was: empty for a result
                        // buffer, the caller's own text for an open short string.
                        const std::string back = o.write ? o.text : row.params[k] == Kind::StrIO ? c.texts[k] : "";
                        CheckTextOut(c, k, back, o.what);
                    }
                // A null output buffer: the entry is still called, nothing is written.
                Call n(row);
                for (std::size_t k = 0; k < row.paramCount; ++k)
                    if (IsOut(row.params[k])) n.nullText[k] = true;
                n.Prepare();
                for (std::size_t k = 0; k < row.paramCount; ++k)
                    if (IsOut(row.params[k])) n.args[k] = 0;
                t_recorder.count = 0;
                const CallOutcome out =
                    CallExport(reinterpret_cast<const void*>(GetProcAddress(a.Module(), Name(row).c_str())), n.args);
                OK(t_recorder.count == 1 && out.espDelta == 0, "%s %s into a null buffer: called once, no fault", Name(row).c_str(),
                   o.what);
            }
    }
}

void BytesKeepLowEightBits(const Adapter& a) {
    for (const char* name : {"KEVRA_setCom", "KEVRA_checkCom"}) {
        // substr(6) drops the six-character "KEVRA_" prefix to find the row by its entry name.
        const EntryRow& row = kevra::kEntryList[kevra::EntryPosition(std::string_view(name).substr(6))];
        // 259 must reach the driver as 0x03, 0x1FF as 0xFF and 0xFFFFFF00 as 0x00 in EAX.
        for (std::uint32_t v : {259u, 0x1FFu, 0xFFFFFF00u}) {
            Call c(row);
            c.Prepare();
            c.args[0] = v;
            t_recorder.count = 0;
            CallExport(reinterpret_cast<const void*>(GetProcAddress(a.Module(), name)), c.args);
            OK(t_recorder.count == 1 && t_recorder.calls[0].eax == (v & 0xFF), "%s(%u): EAX 0x%08X, expected 0x%02X", name, v,
               t_recorder.calls[0].eax, v & 0xFF);
        }
    }
}

// A configurePad call with p1 and a port text in p5; the entry is scripted to
// answer "pad found" with AL 1, and the heap counters start from zero.
Call ConfigurePadCall(const std::string& p1, bool null = false) {
    Call c(kevra::kEntryList[kevra::EntryPosition("configurePad")]);
    // p1 is parameter index 0 and p5 is index 4.
    c.SetText(0, p1, null);
    c.texts[4] = "port text";
    t_recorder.script = Script{};
    // 0x101 puts 1 in AL under a nonzero AH, so a result of 1 shows that only AL was read.
    t_recorder.script.eax = 0x00000101;
    SetScriptText(t_recorder.script, "pad found");
    // The heap counters are cleared here so the checks count only the allocations of the call that
    // follows. failMallocs is left alone, so a caller can set it afterwards.
    g_events.mallocs = 0;
    g_events.heapFrees = 0;
    g_events.mallocSizes.clear();
    return c;
}

void ConfigurePadSuffix(const Adapter& a) {
    // The suffix is 22 characters, which is why its tail alone is 21 and 255 characters plus the
    // suffix make 277.
    const std::string sfx = ";use_checkconnectedpad";
    struct Case {
        const char* what;
        std::string p1;
        bool null;
        const char* entry;     // the entry that must be reached
        std::string expected;  // the text it must receive
        bool swapped;          // p3 before p2
    } cases[] = {
        {"the suffix alone", sfx, false, "checkConnectedPad", "", true},
        {"text and suffix", "COM1" + sfx, false, "checkConnectedPad", "COM1", true},
        {"suffix twice", "USB" + sfx + sfx, false, "checkConnectedPad", "USB" + sfx, true},
        {"suffix inside", sfx + "COM1", false, "configurePad", sfx + "COM1", false},
        {"21 characters of its tail", sfx.substr(1), false, "configurePad", sfx.substr(1), false},
        {"other letter case", "COM1;USE_checkconnectedpad", false, "configurePad", "COM1;USE_checkconnectedpad", false},
        {"suffix and a blank", "COM1" + sfx + " ", false, "configurePad", "COM1" + sfx + " ", false},
        {"255 characters and suffix (277)", std::string(255, 'k') + sfx, false, "checkConnectedPad", std::string(255, 'k'), true},
        {"300 characters and suffix", std::string(300, 'm') + sfx, false, "checkConnectedPad", std::string(255, 'm'), true},
        {"null first string", "", true, "configurePad", "", false},
    };
    for (const Case& tc : cases) {
        // Each case runs bound and then unbound. The unbound pass uninitializes first and binds
        // again at its end, so the next case starts bound.
        for (bool bound : {true, false}) {
            if (!bound) a.Uninitialize();
            Call c = ConfigurePadCall(tc.p1, tc.null);
            const CallOutcome out = c.Run(a);
            const bool suffixed = std::string(tc.entry) == "checkConnectedPad";
            // The heap check also applies to the unbound pass. A suffixed text must be copied into
            // exactly one block of p1's length plus one, for example 27 bytes for "COM1" plus the
            // suffix, and every block must be released.
            OK(g_events.mallocs == (suffixed ? 1 : 0) && g_events.heapFrees == g_events.mallocs &&
                   (!suffixed || g_events.mallocSizes[0] == tc.p1.size() + 1),
               "configurePad %s%s: %d heap blocks, %d released", tc.what, bound ? "" : " unbound", g_events.mallocs, g_events.heapFrees);
            OK(out.espDelta == 0 && out.registersPreserved, "configurePad %s: stack and registers", tc.what);
            if (!bound) {
                OK(out.eax == 0 && t_recorder.count == 0 && c.buffers[4].bytes == c.before[4],
                   "configurePad %s without driver: 0, no call, p5 untouched", tc.what);
                OK(a.Initialize() == 1, "bound again");
                continue;
            }
            OK(out.eax == 1, "configurePad %s: result %d", tc.what, static_cast<std::int32_t>(out.eax));
            if (!OK(t_recorder.count == 1, "configurePad %s: %d calls", tc.what, t_recorder.count)) continue;
            const StandinCall& got = t_recorder.calls[0];
            // The recorded entry number minus one is used as the row's position in the entry list.
            OK(kevra::kEntryList[got.entry - 1].entry == tc.entry, "configurePad %s: reached %s, expected %s", tc.what,
               std::string(kevra::kEntryList[got.entry - 1].entry).c_str(), tc.entry);
            // A length byte comes before the characters, so "COM1" must arrive as 0x04 followed by
            // C, O, M, 1.
            const std::string shortText = std::string(1, static_cast<char>(tc.expected.size())) + tc.expected;
            OK(std::memcmp(got.text[0], shortText.data(), shortText.size()) == 0, "configurePad %s: text of length %u, expected %zu",
               tc.what, got.text[0][0], tc.expected.size());
            const std::uint32_t p2 = c.args[1], p3 = c.args[2];
            OK(got.edx == (tc.swapped ? p3 : p2) && got.ecx == (tc.swapped ? p2 : p3),
               "configurePad %s: EDX/ECX are %s", tc.what, tc.swapped ? "p3/p2" : "p2/p3");
            // args[3] is p4, the first stack argument, and args[5] must hold 255.
            OK(got.args[3] == c.args[3] && got.args[5] == 255, "configurePad %s: p4 and 255 on the stack", tc.what);
            CheckTextOut(c, 4, "pad found", tc.what);
        }
    }
}

// The suffix route cannot make its copy: configurePad returns 0, reaches no
// entry and leaves p5 as it was; the next call, whose copy succeeds, goes on.
void ConfigurePadWithoutMemory(const Adapter& a) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fails = attempt == 0;
        Call c = ConfigurePadCall("COM9;use_checkconnectedpad");
        // The failure is armed after ConfigurePadCall has cleared the counters, so exactly the
        // suffix copy of the first attempt fails and the second attempt allocates normally.
        g_events.failMallocs = fails ? 1 : 0;
        const CallOutcome out = c.Run(a);
        const char* what = fails ? "with its copy failing" : "after a failed copy";
        OK(g_events.mallocs == 1, "configurePad %s: %d allocations, expected 1", what, g_events.mallocs);
        OK(out.espDelta == 0 && out.registersPreserved, "configurePad %s: stack and registers", what);
        if (fails) {
            OK(out.eax == 0, "configurePad %s: returned %d, expected 0", what, static_cast<std::int32_t>(out.eax));
            OK(t_recorder.count == 0, "configurePad %s: %d entry calls, expected none", what, t_recorder.count);
            OK(c.buffers[4].bytes == c.before[4], "configurePad %s: p5 changed", what);
            OK(g_events.heapFrees == 0, "configurePad %s: %d blocks released, none was allocated", what, g_events.heapFrees);
        } else {
            OK(out.eax == 1 && t_recorder.count == 1, "configurePad %s: returned %d after %d entry calls, expected 1 and 1", what,
               static_cast<std::int32_t>(out.eax), t_recorder.count);
            OK(g_events.heapFrees == 1, "configurePad %s: %d blocks released, expected 1", what, g_events.heapFrees);
        }
    }
    // Cleared so that an unconsumed failure cannot reach the scenarios that follow.
    g_events.failMallocs = 0;
}

// Every export makes its own call, so every one is held to it: an entry that
// removes the wrong number of stack bytes leaves the host's stack as it was,
// which also shows that no export reaches its entry by a jump.
void MisbehavingEntries(const Adapter& a) {
    for (const EntryRow& row : kevra::kEntryList)
        for (std::int32_t delta : {-8, -4, 4, 8, 64}) {
            // Negative deltas larger than the row's own stack bytes are skipped. A row with 4
            // stack bytes runs -4 but not -8.
            if (row.StackBytes() < static_cast<std::size_t>(-std::min(delta, 0))) continue;
            Call c(row);
            t_recorder.script = Script{};
            t_recorder.script.stackBytesDelta = delta;
            const CallOutcome out = c.Run(a);
            OK(t_recorder.count == 1 && out.espDelta == 0 && out.registersPreserved,
               "%s removing %d bytes too many: the host's stack comes back balanced (%d)", Name(row).c_str(), delta,
               out.espDelta);
        }
}

// In a 32-bit host the driver runs in the host's own process: the abort ends
// nothing, returns 0 and leaves the binding as it was.
void AbortEndsNothing(const Adapter& a) {
    OK(a.Get<std::int32_t(__cdecl*)()>("KEVRAD2C_AbortDriver")() == 0, "KEVRAD2C_AbortDriver returns 0");
    // Reset clears both the call count and the script, so the next call is checked on its own.
    t_recorder.Reset();
    t_recorder.script.eax = 7;
    OK(a.Get<std::int32_t(__cdecl*)()>("KEVRA_getOEMType")() == 7 && t_recorder.count == 1,
       "after KEVRAD2C_AbortDriver the driver is still bound");
}

}  // namespace

int main() {
    Begin();
    // Removing the registry value before anything is bound means the first CheckAllWithoutDriver
    // finds no driver to load.
    DeleteDriverKey();
    Adapter a;
    CheckAllWithoutDriver(a);
    // The recording driver's directory goes on the DLL search path only after the unbound checks,
    // so Initialize can find it.
    SetDllDirectoryA(StandinDir().c_str());
    // Without a bound driver none of the scenarios below can run, so the summary is printed at
    // once.
    if (!OK(a.Initialize() == 1, "the stand-in binds")) return check::Summary("export_tests");
    WithDriver(a);
    ResultWidening(a);
    TextEdgeCases(a);
    BytesKeepLowEightBits(a);
    ConfigurePadSuffix(a);
    ConfigurePadWithoutMemory(a);
    // The scenarios share one adapter and run in order. ConfigurePadSuffix and
    // ConfigurePadWithoutMemory leave it bound and the failure counter at zero, which the later
    // ones need.
    MisbehavingEntries(a);
    AbortEndsNothing(a);
    // After unbinding, every export must behave as it did before binding. The Adapter destructor
    // then unloads the library, resets the search path and deletes the registry value.
    a.Uninitialize();
    CheckAllWithoutDriver(a);
    return check::Summary("export_tests");
}
