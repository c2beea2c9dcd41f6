// The built adapter held to the interface record (tests/interface/exports.txt),
// which is written independently of the adapter's own entry list: every
// export is called without a driver and with the stand-in, and what its entry
// received (the entry's name, every register and stack word, the bytes behind
// every address) and what the export returned and wrote back are compared
// with its line of the record.
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "interface_record.h"

using namespace harness;
using interface_record::DriverWord;
using interface_record::kLayouts;
using interface_record::kLines;
using interface_record::Layout;
using interface_record::Line;
using interface_record::Param;
using interface_record::Word;

namespace {

constexpr std::size_t kGuard = 16;
constexpr unsigned char kFill = 0xCC;
constexpr unsigned char kRecordFill = 0xAA;

bool Is(const Line& line, const char* exportName) { return std::strcmp(line.exportName, exportName) == 0; }
std::string Describe(const Line& line) {
    return std::string(line.exportName) + (line.suffix[0] != '\0' ? std::string(" (p1 ending in \"") + line.suffix + "\")" : "");
}

const Layout* LayoutOf(const Line& line, std::size_t param) {
    for (std::uint32_t i = 0; i < line.wordCount; ++i)
        if (line.words[i].kind == Word::Record && line.words[i].param == param + 1) return &kLayouts[line.words[i].record];
    return nullptr;
}

// One call of an export as a host makes it: a distinct value for every
// integer, a distinct text for every string, and every buffer or record the
// host passes inside guard bytes, kept as it was before the call.
struct HostCall {
    const Line& line;
    std::uint32_t args[7] = {};
    std::string texts[6];
    std::vector<unsigned char> areas[6];
    std::vector<unsigned char> before[6];

    HostCall(const Line& l, std::uint32_t ordinal) : line(l) {
        for (std::size_t k = 0; k < line.paramCount; ++k) {
            // Integers: the upper bits set, so that a low-8-bit word shows whether it was cut.
            args[k] = 0x9E000000u | ordinal << 8 | static_cast<std::uint32_t>(0x40 + k);
            std::size_t size = 0;
            unsigned char fill = kFill;
            switch (line.params[k]) {
            case Param::Int: break;
            case Param::Text:
            case Param::TextInOut:
                texts[k] = "p" + std::to_string(k + 1) + " " + line.exportName + " \xE9\xFF";
                if (k == 0 && line.suffix[0] != '\0') texts[k] += line.suffix;
                size = line.params[k] == Param::Text ? texts[k].size() + 1 : 256;
                break;
            case Param::TextOut: size = 256; break;
            case Param::Record:
                size = LayoutOf(line, k)->hostBytes;
                fill = kRecordFill;
                break;
            }
            if (size == 0) continue;
            areas[k].assign(size + 2 * kGuard, fill);
            if (!texts[k].empty()) std::memcpy(Data(k), texts[k].c_str(), texts[k].size() + 1);
            args[k] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Data(k)));
            before[k] = areas[k];
        }
    }
    unsigned char* Data(std::size_t k) { return areas[k].data() + kGuard; }
    // The short string that a text parameter must become for this word.
    std::string ShortOf(const DriverWord& w) const {
        std::string t = texts[w.param - 1];
        if (w.kind == Word::ShortLessSuffix) t.resize(t.size() - std::strlen(line.suffix));
        return std::string(1, static_cast<char>(t.size())) + t;
    }
};

// Fills the stack below the caller with a pattern, so that storage the
// export fails to clear shows up as that pattern rather than as zeros.
__attribute__((noinline)) void PaintStack() {
    volatile unsigned char area[32768];
    for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0xA5;
}

// Calls the export of the line on a painted stack; `frame` receives an
// address above everything the export puts on its own stack.
__attribute__((noinline)) CallOutcome Run(const Adapter& a, HostCall& c, std::uintptr_t& frame) {
    frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const void* fn = reinterpret_cast<const void*>(GetProcAddress(a.Module(), c.line.exportName));
    t_recorder.count = 0;
    PaintStack();  // last before the call: nothing else may write below this frame in between
    return CallExport(fn, c.args);
}

std::string Slot(std::uint32_t i) {
    static const char* const kRegisters[] = {"EAX", "EDX", "ECX"};
    return i < 3 ? kRegisters[i] : "stack word " + std::to_string(i - 2);
}

// What the entry received, word by word, against the line.
void CheckWords(const HostCall& c, std::uintptr_t frame, const char* round) {
    const Line& line = c.line;
    const std::string name = Describe(line);
    if (!OK(t_recorder.count == 1, "%s %s: %d entry calls, expected 1 of %s", name.c_str(), round, t_recorder.count, line.entry))
        return;
    const StandinCall& got = t_recorder.calls[0];
    OK(std::strcmp(got.entryName, line.entry) == 0, "%s %s: reached entry %s, expected %s", name.c_str(), round, got.entryName,
       line.entry);
    for (std::uint32_t i = 0; i < line.wordCount; ++i) {
        const DriverWord& w = line.words[i];
        const std::uint32_t v = got.args[i];
        const std::string slot = Slot(i);
        const std::uint32_t caller = w.param != 0 ? c.args[w.param - 1] : 0;
        // Buffers and records handed to the entry are the export's own, on its stack below the caller.
        const bool own = v != 0 && v != caller && v < frame && v > frame - 0x10000;
        switch (w.kind) {
        case Word::Value:
            OK(v == caller, "%s %s: %s is 0x%08X, expected p%u 0x%08X", name.c_str(), round, slot.c_str(), v, w.param, caller);
            break;
        case Word::Lo8:
            OK(v == (caller & 0xFF), "%s %s: %s is 0x%08X, expected lo8(p%u) 0x%08X", name.c_str(), round, slot.c_str(), v, w.param,
               caller & 0xFF);
            break;
        case Word::Constant:
        case Word::Max255:
            OK(v == static_cast<std::uint32_t>(w.constant), "%s %s: %s is 0x%08X, expected %d", name.c_str(), round, slot.c_str(), v,
               w.constant);
            break;
        case Word::Short:
        case Word::ShortLessSuffix:
        case Word::OpenShort: {
            const std::string expected = c.ShortOf(w);
            OK(own, "%s %s: %s is 0x%08X, expected the address of the export's own short string of p%u (caller's text at 0x%08X)",
               name.c_str(), round, slot.c_str(), v, w.param, caller);
            OK(std::memcmp(got.text[i], expected.data(), expected.size()) == 0,
               "%s %s: %s points to a short string of length %u \"%.*s\", expected length %zu \"%s\"", name.c_str(), round,
               slot.c_str(), got.text[i][0], got.text[i][0], reinterpret_cast<const char*>(got.text[i] + 1), expected.size() - 1,
               expected.c_str() + 1);
            break;
        }
        case Word::Result:
        case Word::OpenResult: {
            std::size_t nonzero = 0;
            for (unsigned char b : got.text[i]) nonzero += b != 0;
            OK(own, "%s %s: %s is 0x%08X, expected the address of the export's own result buffer (caller's at 0x%08X)",
               name.c_str(), round, slot.c_str(), v, caller);
            OK(nonzero == 0, "%s %s: %s points to a result buffer with %zu nonzero bytes of 256, expected all zero", name.c_str(),
               round, slot.c_str(), nonzero);
            break;
        }
        case Word::Record: {
            const Layout& layout = kLayouts[w.record];
            std::size_t nonzero = 0;
            for (std::size_t b = 0; b < layout.driverBytes; ++b) nonzero += got.text[i][b] != 0;
            OK(own, "%s %s: %s is 0x%08X, expected the address of the export's own %s record (caller's at 0x%08X)", name.c_str(),
               round, slot.c_str(), v, layout.name, caller);
            OK(nonzero == 0, "%s %s: %s points to a %s record with %zu nonzero bytes of %u, expected all zero", name.c_str(), round,
               slot.c_str(), layout.name, nonzero, layout.driverBytes);
            break;
        }
        }
    }
}

// The host's record after the entry wrote the driver bytes `driver`.
std::vector<unsigned char> HostRecord(const Layout& layout, const unsigned char* driver) {
    std::vector<unsigned char> host(layout.hostBytes, 0);
    for (std::uint32_t f = 0; f < layout.fieldCount; ++f)
        std::memcpy(host.data() + layout.fields[f].hostOffset, driver + layout.fields[f].driverOffset, layout.fields[f].size);
    return host;
}

// What the host's memory holds after the call, parameter by parameter.
void CheckWrittenBack(HostCall& c, const char* round, const Script& script) {
    const Line& line = c.line;
    const std::string name = Describe(line);
    for (std::size_t k = 0; k < line.paramCount; ++k) {
        if (line.params[k] == Param::Int) continue;
        std::vector<unsigned char> expected = c.before[k];
        const char* what = "untouched";
        if (line.params[k] == Param::TextInOut || line.params[k] == Param::TextOut) {
            // An entry that writes nothing leaves the empty result buffer, or the caller's own text in an open one.
            std::string back = line.params[k] == Param::TextInOut ? c.texts[k] : "";
            if (script.writeText) back.assign(reinterpret_cast<const char*>(script.text + 1), script.text[0]);
            std::memcpy(expected.data() + kGuard, back.c_str(), back.size() + 1);
            what = "the returned text and a NUL, nothing else";
        } else if (line.params[k] == Param::Record) {
            const Layout& layout = *LayoutOf(line, k);
            const unsigned char zeros[20] = {};
            const std::vector<unsigned char> host = HostRecord(layout, script.writeRecord ? script.record : zeros);
            std::memcpy(expected.data() + kGuard, host.data(), host.size());
            what = script.writeRecord ? "the driver's fields in host layout" : "zeros (the entry wrote nothing)";
        }
        std::size_t first = expected.size();
        for (std::size_t b = 0; b < expected.size(); ++b)
            if (c.areas[k][b] != expected[b]) {
                first = b;
                break;
            }
        OK(first == expected.size(), "%s %s: p%zu should hold %s; byte %d is 0x%02X, expected 0x%02X", name.c_str(), round, k + 1,
           what, static_cast<int>(first) - static_cast<int>(kGuard), first < expected.size() ? c.areas[k][first] : 0,
           first < expected.size() ? expected[first] : 0);
    }
}

std::int32_t ExpectedResult(const Line& line, std::uint32_t eax) {
    if (Is(line, "KEVRA_initialize")) return 1;  // bound again on return
    if (line.result == interface_record::Result::Bool) return static_cast<std::int8_t>(eax & 0xFF);
    return static_cast<std::int32_t>(eax);
}

// Every line with the stand-in bound, in two rounds: the entry answers with a
// text, a record and a result byte under garbage, then with nothing at all.
void WithDriver(const Adapter& a) {
    struct Round {
        const char* what;
        std::uint32_t eax;
        bool write;
    } rounds[] = {{"with driver", 0x5A5A5A81, true}, {"with a silent driver", 0xA5A5A501, false}};
    for (const Round& round : rounds)
        for (std::uint32_t n = 0; n < interface_record::kLineCount; ++n) {
            const Line& line = kLines[n];
            HostCall c(line, n + 1);
            t_recorder.script = Script{};
            t_recorder.script.eax = round.eax;
            if (round.write) {
                SetScriptText(t_recorder.script, std::string("from ") + line.entry + " \xF0\x80");
                t_recorder.script.writeRecord = true;
                for (std::size_t b = 0; b < sizeof t_recorder.script.record; ++b)
                    t_recorder.script.record[b] = static_cast<unsigned char>(0x81 + 7 * b);
            }
            const Script script = t_recorder.script;
            std::uintptr_t frame = 0;
            const CallOutcome out = Run(a, c, frame);
            const std::string name = Describe(line);
            CheckWords(c, frame, round.what);
            OK(out.espDelta == 0 && out.registersPreserved, "%s %s: ESP moved by %d, EBX/ESI/EDI/EBP %s", name.c_str(), round.what,
               out.espDelta, out.registersPreserved ? "kept" : "changed");
            if (line.result != interface_record::Result::None)
                OK(static_cast<std::int32_t>(out.eax) == ExpectedResult(line, round.eax),
                   "%s %s: entry's EAX 0x%08X returned as %d, expected %d", name.c_str(), round.what, round.eax,
                   static_cast<std::int32_t>(out.eax), ExpectedResult(line, round.eax));
            CheckWrittenBack(c, round.what, script);
            if (Is(line, "KEVRA_uninitialize")) {
                t_recorder.count = 0;
                const std::int32_t oem = a.Get<std::int32_t(__cdecl*)()>("KEVRA_getOEMType")();
                OK(oem == 0 && t_recorder.count == 0, "KEVRA_uninitialize %s: still bound afterwards", round.what);
                OK(a.Initialize() == 1, "KEVRA_uninitialize %s: the stand-in binds again", round.what);
            }
        }
}

// Every line with no driver bound: its value, no entry reached, no byte of
// the host's buffers, texts or records touched.
void WithoutDriver(const Adapter& a, const char* when) {
    for (std::uint32_t n = 0; n < interface_record::kLineCount; ++n) {
        const Line& line = kLines[n];
        HostCall c(line, n + 1);
        std::uintptr_t frame = 0;
        const CallOutcome out = Run(a, c, frame);
        const std::string name = Describe(line);
        OK(t_recorder.count == 0, "%s without driver (%s): %d entry calls, expected none", name.c_str(), when, t_recorder.count);
        OK(out.espDelta == 0 && out.registersPreserved, "%s without driver (%s): ESP moved by %d", name.c_str(), when, out.espDelta);
        if (line.hasWithoutDriver)
            OK(static_cast<std::int32_t>(out.eax) == line.withoutDriver, "%s without driver (%s): returned %d, expected %d",
               name.c_str(), when, static_cast<std::int32_t>(out.eax), line.withoutDriver);
        for (std::size_t k = 0; k < line.paramCount; ++k)
            OK(c.areas[k] == c.before[k], "%s without driver (%s): p%zu's memory changed", name.c_str(), when, k + 1);
    }
}

}  // namespace

int main() {
    Begin();
    DeleteDriverKey();
    Adapter a;
    if (!a.Loaded()) return check::Summary("conformance_tests");
    // No library can be found yet: KEVRA_initialize gives its value too.
    WithoutDriver(a, "before the first binding");
    SetDllDirectoryA(StandinDir().c_str());
    if (!OK(a.Initialize() == 1, "the stand-in binds")) return check::Summary("conformance_tests");
    WithDriver(a);
    a.Uninitialize();
    SetDllDirectoryA(nullptr);
    WithoutDriver(a, "after unbinding");
    return check::Summary("conformance_tests");
}
