// The 64-bit kevrad2c.dll against the stand-in driver behind its 32-bit
// helper, run natively under wine64. The stand-in reports every call to the
// hook DLL, which records it into shared memory read here. Covered: every
// export row by row (values, texts, results, records, null rules, long
// texts, the configurePad route), handlers, a helper that dies, a host that
// dies (its helper idle or inside a driver call), two host threads, a child
// of the host that inherits handles, a helper that does not start, and (run
// on its own) host threads that end while the main thread binds and unbinds.
//
//   remote_tests.exe               all tests
//   remote_tests.exe --bound-host EXPORT  (internal) binds, calls KEVRA_EXPORT, then waits to be killed
//   remote_tests.exe --count-handles      (internal) exits with the number of handles it holds
//   remote_tests.exe --thread-ends SECONDS  host threads ending against the lifecycle, for that long
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binding/entry_list.h"
#include "common/check.h"
#include "common/driver_setup.h"
#include "common/handles.h"
#include "common/places.h"
#include "kevrad2c.h"
#include "protocol/channel.h"
#include "win64/hook_shared.h"

using kevra::Arg;
using kevra::EntryRow;
using kevra::Kind;
using kevra::Result;

namespace {

// ---- places and the scripted stand-in ------------------------------------
using places::ExeDir;
std::string AdapterDir() { return places::BuildDir() + "\\bin"; }

hook::Shared* g_hook = nullptr;

// The hook's memory, passed to the helper through the environment.
void OpenHookMemory() { g_hook = hook::CreateShared("kevra-remote-tests", ExeDir() + "\\kevra_standin_hook.dll"); }
// Forgets the calls recorded so far; the script stays.
void ResetCalls() {
    g_hook->count = 0;
    std::memset(const_cast<LONG*>(g_hook->perEntry), 0, sizeof g_hook->perEntry);
}
void ResetHook() {
    ResetCalls();
    g_hook->script = hook::Script{};
}
const StandinCall* FirstCall() { return g_hook->count > 0 ? &g_hook->calls[0] : nullptr; }

// ---- the adapter ---------------------------------------------------------
using AnyFn = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                std::uint64_t);
struct Adapter {
    HMODULE module = nullptr;
    explicit Adapter(const std::string& dir = AdapterDir()) {
        module = LoadLibraryA((dir + "\\kevrad2c.dll").c_str());
        OK(module != nullptr, "the 64-bit adapter loads from %s", dir.c_str());
    }
    ~Adapter() {
        if (module == nullptr) return;
        Fn("KEVRA_uninitialize")(0, 0, 0, 0, 0, 0);
        FreeLibrary(module);
    }
    AnyFn Fn(const std::string& name) const {
        return reinterpret_cast<AnyFn>(reinterpret_cast<void*>(GetProcAddress(module, name.c_str())));
    }
    std::int32_t Initialize() const { return static_cast<std::int32_t>(Fn("KEVRA_initialize")(0, 0, 0, 0, 0, 0)); }
};

// ---- one call of a row, with guarded buffers -----------------------------
constexpr std::size_t kGuard = 16;
constexpr unsigned char kFill = 0xCC;
std::size_t HostRecordBytes(Kind k) { return k == Kind::SensorRec ? 12 : k == Kind::StopRec ? 6 : k == Kind::FrameRec ? 14 : 0; }
bool IsText(Kind k) { return k == Kind::Str || k == Kind::StrIO; }
bool IsOut(Kind k) { return k == Kind::StrIO || k == Kind::Out || k == Kind::OpenOut; }

struct Call {
    const EntryRow& row;
    std::uint64_t args[6] = {};
    std::string texts[6];
    std::vector<unsigned char> buffers[6], before[6];
    bool null[6] = {};

    // full: every text is 255 characters, so that the arguments fill the channel's request.
    explicit Call(const EntryRow& r, bool nulls = false, bool full = false) : row(r) {
        for (std::size_t k = 0; k < row.paramCount; ++k) {
            const Kind kind = row.params[k];
            null[k] = nulls && kind != Kind::I32 && kind != Kind::Byte;
            // Upper 32 bits set: only the low 32 may count.
            if (kind == Kind::I32) args[k] = 0xDEAD00009E000000ull | static_cast<std::uint64_t>(row.index) << 8 | (k + 1);
            if (kind == Kind::Byte) args[k] = 0x0BAD0180u + k;
            if (IsText(kind)) texts[k] = "p" + std::to_string(k + 1) + " " + std::string(row.entry) + " \xE9\xFF";
            if (IsText(kind) && full) texts[k].resize(255, static_cast<char>('a' + k));
            const std::size_t bytes = HostRecordBytes(kind) ? HostRecordBytes(kind) : 256;
            if (kind != Kind::I32 && kind != Kind::Byte) buffers[k].assign(bytes + 2 * kGuard, kFill);
        }
    }
    unsigned char* Data(std::size_t k) { return buffers[k].data() + kGuard; }
    void Prepare() {
        for (std::size_t k = 0; k < row.paramCount; ++k) {
            if (buffers[k].empty()) continue;
            if (IsText(row.params[k])) std::memcpy(Data(k), texts[k].c_str(), texts[k].size() + 1);
            args[k] = null[k] ? 0 : reinterpret_cast<std::uint64_t>(Data(k));
            before[k] = buffers[k];
        }
    }
    std::int32_t Run(const Adapter& a) {
        Prepare();
        ResetCalls();
        return static_cast<std::int32_t>(a.Fn(std::string(row.exportName))(args[0], args[1], args[2], args[3], args[4], args[5]));
    }
    std::string ShortOf(std::size_t k) const {
        if (null[k]) return std::string(1, '\0');
        const std::string t = texts[k].substr(0, 255);
        return std::string(1, static_cast<char>(t.size())) + t;
    }
};

// The driver's reply for the row tests: a result whose AL is 0x80 (a bool
// gives -128), a 200-character text (length byte above 127) and a record of
// distinct bytes.
constexpr std::uint32_t kEax = 0x7FFFFF80u;
void ScriptReply() {
    hook::Script& s = g_hook->script;
    s.eax = kEax;
    s.writeText = 1;
    s.text[0] = 200;
    for (int i = 1; i <= 200; ++i) s.text[i] = static_cast<std::uint8_t>('A' + i % 26);
    s.text[7] = 0;  // a NUL inside the driver's text travels too
    s.writeRecord = 1;
    for (int i = 0; i < 20; ++i) s.record[i] = static_cast<std::uint8_t>(0x10 + i);
}
// The packed host record the driver's record above becomes (the frame drops its padding).
std::vector<unsigned char> ExpectedRecord(Kind k) {
    std::vector<unsigned char> r;
    const int frame[14] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 16, 17, 18, 19};
    for (std::size_t i = 0; i < HostRecordBytes(k); ++i) r.push_back(static_cast<unsigned char>(0x10 + (k == Kind::FrameRec ? frame[i] : static_cast<int>(i))));
    return r;
}

bool Skipped(const EntryRow& row) { return row.family == kevra::Family::EVENTS; }

// ---- tests -------------------------------------------------------------
void TestWithoutHelper(const Adapter& a, const char* when) {
    for (const EntryRow& row : kevra::kEntryList) {
        Call c(row, true);
        ResetHook();
        const std::int32_t r = c.Run(a);
        const std::string name(row.exportName);
        if (row.result != Result::None)
            OK(r == row.withoutDriver, "%s %s: returned %d, expected %d", name.c_str(), when, r, row.withoutDriver);
        OK(g_hook->count == 0, "%s %s: the driver was called", name.c_str(), when);
        for (std::size_t k = 0; k < row.paramCount; ++k)
            OK(c.buffers[k] == c.before[k], "%s %s: p%zu's memory untouched", name.c_str(), when, k + 1);
    }
}

void CheckRow(const Adapter& a, const EntryRow& row, bool nulls, bool full = false) {
    const std::string name = std::string(row.exportName) + (nulls ? " (null pointers)" : full ? " (255-character texts)" : "");
    Call c(row, nulls, full);
    ScriptReply();
    const hook::Script& script = g_hook->script;
    const std::int32_t r = c.Run(a);
    if (!OK(g_hook->count == 1, "%s: %ld driver calls, expected 1", name.c_str(), g_hook->count)) return;
    const StandinCall& got = g_hook->calls[0];
    OK(got.entry == static_cast<std::uint32_t>(row.index), "%s: reached entry %u, expected %d", name.c_str(), got.entry, row.index);
    const auto roles = row.DriverArgs();
    const auto sources = row.DriverArgSources();
    for (std::size_t i = 0; i < row.DriverArgCount(); ++i) {
        const std::size_t k = sources[i];
        const std::uint32_t v = got.args[i];
        const std::uint32_t p = static_cast<std::uint32_t>(c.args[k]);
        switch (roles[i]) {
        case Arg::Value: OK(v == p, "%s: driver argument %zu is 0x%08X, expected 0x%08X", name.c_str(), i + 1, v, p); break;
        case Arg::Lo8: OK(v == (p & 0xFF), "%s: driver argument %zu is 0x%08X, expected 0x%02X", name.c_str(), i + 1, v, p & 0xFF); break;
        case Arg::ShortStr:
        case Arg::OpenStr: {
            const std::string e = c.ShortOf(k);
            OK(v != 0 && std::memcmp(got.text[i], e.data(), e.size()) == 0, "%s: driver argument %zu is p%zu's short string (length %u, expected %zu)",
               name.c_str(), i + 1, k + 1, got.text[i][0], e.size() - 1);
            break;
        }
        case Arg::ResultBuf:
        case Arg::OpenResult: {
            bool zero = v != 0;
            for (unsigned char b : got.text[i]) zero &= b == 0;
            OK(zero, "%s: driver argument %zu is a zero-filled result buffer", name.c_str(), i + 1);
            break;
        }
        case Arg::Max255: OK(v == 255, "%s: driver argument %zu is %u, expected 255", name.c_str(), i + 1, v); break;
        case Arg::Record: OK(v != 0, "%s: driver argument %zu is a record", name.c_str(), i + 1); break;
        }
    }
    if (row.result == Result::Bool) OK(r == -128, "%s: returned %d, expected -128 (AL 0x80 sign-extended)", name.c_str(), r);
    if (row.result == Result::Int32) OK(r == static_cast<std::int32_t>(kEax), "%s: returned 0x%08X, expected 0x%08X", name.c_str(), r, kEax);
    for (std::size_t k = 0; k < row.paramCount; ++k) {
        const Kind kind = row.params[k];
        if (c.buffers[k].empty()) continue;
        std::vector<unsigned char> expected = c.before[k];
        if (!c.null[k] && IsOut(kind)) {
            std::memcpy(expected.data() + kGuard, script.text + 1, 200);
            expected[kGuard + 200] = 0;  // n+1 bytes, nothing beyond
        }
        if (!c.null[k] && HostRecordBytes(kind) != 0) {
            const auto rec = ExpectedRecord(kind);
            std::memcpy(expected.data() + kGuard, rec.data(), rec.size());
        }
        OK(c.buffers[k] == expected, "%s: p%zu's memory holds what the 32-bit adapter writes, and nothing beyond", name.c_str(), k + 1);
    }
}

void TestEveryRow(const Adapter& a) {
    for (const EntryRow& row : kevra::kEntryList) {
        if (Skipped(row)) continue;
        CheckRow(a, row, false);
        CheckRow(a, row, true);
        // Texts of full length in every text parameter at once: each argument after them still arrives whole.
        if (std::any_of(row.params.begin(), row.params.begin() + row.paramCount, IsText)) CheckRow(a, row, false, true);
    }
}

// Handlers cannot cross to a 32-bit driver: the exports do nothing.
void TestHandlersDoNothing(const Adapter& a) {
    for (const EntryRow& row : kevra::kEntryList) {
        if (!Skipped(row)) continue;
        ResetHook();
        a.Fn(std::string(row.exportName))(0x1234, 0, 0, 0, 0, 0);
        OK(g_hook->count == 0, "%s: the driver receives no handler from a 64-bit host", std::string(row.exportName).c_str());
    }
}

// A text that ends on the last readable byte, with no NUL: the adapter reads its 255 characters and no further.
void TestTextsAtTheEdgeOfMemory(const Adapter& a) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    char* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * si.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old);
    char* text = pages + si.dwPageSize - 255;
    std::memset(text, 'x', 255);
    ResetHook();
    a.Fn("KEVRA_setPadType")(reinterpret_cast<std::uint64_t>(text), 0, 0, 0, 0, 0);
    const StandinCall* c = FirstCall();
    OK(c != nullptr && c->text[0][0] == 255 && c->text[0][255] == 'x', "setPadType: 255 characters before unreadable memory reach the driver");
    // Longer than 255: cut, as the 32-bit adapter cuts.
    std::string longText(300, 'y');
    ResetHook();
    a.Fn("KEVRA_setPadType")(reinterpret_cast<std::uint64_t>(longText.c_str()), 0, 0, 0, 0, 0);
    c = FirstCall();
    OK(c != nullptr && c->text[0][0] == 255, "setPadType: a 300-character text reaches the driver as its first 255");
    VirtualFree(pages, 0, MEM_RELEASE);
}

// KEVRA_configurePad: the suffix is looked for at the end of the whole text.
void TestConfigurePadRoute(const Adapter& a) {
    struct Case {
        const char* what;
        std::string text;
        std::uint32_t entry;      // 1-based entry the driver sees called
        std::size_t length;       // characters of the driver's first text
        bool swapped;             // p2 and p3 trade places
    };
    const std::string suffix = ";use_checkconnectedpad";
    const Case cases[] = {
        {"short text with the suffix", "COM1" + suffix, 25, 4, true},
        {"300 characters and the suffix", std::string(300, 'c') + suffix, 25, 255, true},
        {"the suffix alone", suffix, 25, 0, true},
        {"the suffix ending at character 255 of a longer text", std::string(233, 'd') + suffix + "zz", 24, 255, false},
        {"no suffix", "COM2", 24, 4, false},
    };
    for (const Case& t : cases) {
        char io[256 + 2 * kGuard];
        std::memset(io, kFill, sizeof io);
        std::memcpy(io + kGuard, "io", 3);
        ResetHook();
        g_hook->script.eax = 1;
        const std::int32_t r = static_cast<std::int32_t>(
            a.Fn("KEVRA_configurePad")(reinterpret_cast<std::uint64_t>(t.text.c_str()), 2, 3, 4, reinterpret_cast<std::uint64_t>(io + kGuard), 0));
        const StandinCall* c = FirstCall();
        if (!OK(c != nullptr && g_hook->count == 1, "configurePad, %s: one driver call", t.what)) continue;
        OK(c->entry == t.entry, "configurePad, %s: entry %u, expected %u", t.what, c->entry, t.entry);
        OK(c->text[0][0] == t.length && std::memcmp(c->text[0] + 1, t.text.data(), t.length) == 0,
           "configurePad, %s: first text of %u characters, expected %zu", t.what, c->text[0][0], t.length);
        OK(c->args[1] == (t.swapped ? 3u : 2u) && c->args[2] == (t.swapped ? 2u : 3u), "configurePad, %s: p2/p3 order", t.what);
        OK(r == 1, "configurePad, %s: returned %d", t.what, r);
    }
}

// A text in and out comes back as the driver left it: a shorter one ends at its NUL, the host's bytes beyond stay.
void TestTextInOutShorter(const Adapter& a) {
    char io[256 + 2 * kGuard];
    std::memset(io, kFill, sizeof io);
    std::memcpy(io + kGuard, "a longer text from the host", 28);
    ResetHook();
    g_hook->script.writeText = 1;
    g_hook->script.text[0] = 3;
    std::memcpy(g_hook->script.text + 1, "abc", 3);
    a.Fn("KEVRA_checkCom")(0x1FF, reinterpret_cast<std::uint64_t>(io + kGuard), 0, 0, 0, 0);
    OK(std::memcmp(io + kGuard, "abc\0nger text from the host", 28) == 0, "checkCom: the shorter text and its NUL, the rest as it was");
    OK(static_cast<unsigned char>(io[kGuard - 1]) == kFill && static_cast<unsigned char>(io[kGuard + 28]) == kFill,
       "checkCom: nothing beyond the host's text is written");
    OK(FirstCall() != nullptr && FirstCall()->args[0] == 0xFF, "checkCom: the port's low 8 bits reach the driver");
}

// The stand-in kills its process from one entry: the host lives on, the call
// in flight and all later calls answer without a driver, initialize starts a new helper.
void TestHelperDies(const Adapter& a) {
    OK(a.Initialize() == 1, "initialize binds the stand-in");
    ResetHook();
    g_hook->script.actionEntry = static_cast<std::uint32_t>(kevra::EntryPosition("GetOEMType") + 1);
    g_hook->script.action = hook::kKillProcess;
    g_hook->script.eax = 5;
    OK(static_cast<std::int32_t>(a.Fn("KEVRA_getOEMType")(0, 0, 0, 0, 0, 0)) == 0, "getOEMType whose helper dies returns 0");
    g_hook->script.action = hook::kNone;
    TestWithoutHelper(a, "after the helper died");
    OK(a.Initialize() == 1, "initialize after the helper died binds again");
    ResetHook();
    g_hook->script.eax = 5;
    OK(static_cast<std::int32_t>(a.Fn("KEVRA_getOEMType")(0, 0, 0, 0, 0, 0)) == 5, "the new helper serves calls");
}

std::uint32_t EntryNumber(const char* entry) { return static_cast<std::uint32_t>(kevra::EntryPosition(entry) + 1); }

// KEVRAD2C_AbortDriver ends the helper: a call held in the driver on another
// thread returns at once with its value without a driver, the binding is gone,
// and a new initialize starts a helper that serves calls. Nothing to end: 0.
struct HeldCall {
    const Adapter* a;
    std::int32_t result = -2;
    ULONGLONG returnedAt = 0;
};
DWORD WINAPI CallHeldScript(void* p) {
    auto* h = static_cast<HeldCall*>(p);
    h->result = static_cast<std::int32_t>(h->a->Fn("KEVRA_DialogExecuteScript")(0, 0, 0, 0, 0, 0));
    h->returnedAt = GetTickCount64();
    return 0;
}
void TestAbortDriver(const Adapter& a) {
    const auto abort = [&a] { return static_cast<std::int32_t>(a.Fn("KEVRAD2C_AbortDriver")(0, 0, 0, 0, 0, 0)); };
    a.Fn("KEVRA_uninitialize")(0, 0, 0, 0, 0, 0);
    OK(abort() == 0, "abort without a helper returns 0");
    const std::uint32_t held = EntryNumber("DialogExecuteScript");
    struct Case {
        const char* what;
        bool callHeld;  // a second thread waits in the driver when the helper is ended
    };
    for (const Case& c : {Case{"idle", false}, Case{"a call held in the driver", true}}) {
        OK(a.Initialize() == 1, "%s: initialize binds the stand-in", c.what);
        ResetHook();
        g_hook->script.eax = 7;  // what the driver would return, were the call let go
        g_hook->script.actionEntry = held;
        g_hook->script.action = hook::kWaitForEntry;
        g_hook->script.waitFor = EntryNumber("GetOEMType");  // never called here: held for 30 s
        HeldCall h{&a};
        HANDLE t = nullptr;
        if (c.callHeld) {
            t = CreateThread(nullptr, 0, CallHeldScript, &h, 0, nullptr);
            for (int i = 0; i < 60000 && g_hook->perEntry[held] == 0; ++i) Sleep(1);
            OK(g_hook->perEntry[held] == 1, "%s: the call reached the driver", c.what);
        }
        HANDLE helper = OpenProcess(SYNCHRONIZE, FALSE, g_hook->helperProcessId);
        const ULONGLONG start = GetTickCount64();
        OK(abort() == 1, "%s: abort ends the helper and returns 1", c.what);
        OK(helper != nullptr && WaitForSingleObject(helper, 0) == WAIT_OBJECT_0, "%s: the helper has ended on return", c.what);
        if (helper) CloseHandle(helper);
        if (t != nullptr) {
            OK(WaitForSingleObject(t, 5000) == WAIT_OBJECT_0, "%s: the held call returns", c.what);
            CloseHandle(t);
            OK(h.result == 0 && h.returnedAt - start < 2000, "%s: the held call returned %d (without a driver: 0) after %llu ms",
               c.what, h.result, h.returnedAt - start);
        }
        OK(abort() == 0, "%s: a second abort finds nothing to end", c.what);
        g_hook->script = hook::Script{};
        TestWithoutHelper(a, "after an abort");
    }
    OK(a.Initialize() == 1, "initialize after an abort binds again");
    ResetHook();
    g_hook->script.eax = 5;
    OK(static_cast<std::int32_t>(a.Fn("KEVRA_getOEMType")(0, 0, 0, 0, 0, 0)) == 5, "the helper after an abort serves calls");
    a.Fn("KEVRA_uninitialize")(0, 0, 0, 0, 0, 0);
}

// The host killed while bound, with its helper idle or inside a driver call
// (a dialog waiting on the pad), the host in a job of its own or not: the
// helper ends within a second all the same.
constexpr char kBoundHost[] = "--bound-host";
void TestHostDies() {
    struct Case {
        const char* what;
        const char* call;   // the export the child host calls once bound, and is killed in or after
        const char* entry;  // its entry
        bool held;          // the stand-in holds that call until the host is gone
        bool inJob;         // the host runs in a job of its own
    };
    const Case cases[] = {{"idle", "getOEMType", "GetOEMType", false, false},
                          {"inside a driver call", "DialogExecuteScript", "DialogExecuteScript", true, false},
                          {"in a job, inside a driver call", "DialogExecuteScript", "DialogExecuteScript", true, true}};
    for (const Case& c : cases) {
        ResetHook();
        if (c.held) {
            g_hook->script.actionEntry = EntryNumber(c.entry);
            g_hook->script.action = hook::kWaitForEntry;
            g_hook->script.waitFor = EntryNumber("GetOEMType");  // which the child never calls here
        }
        const std::string exe = ExeDir() + "\\remote_tests.exe";
        std::string cmd = "\"" + exe + "\" " + kBoundHost + " " + c.call;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!OK(CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                               &pi),
                "%s: the child host starts", c.what))
            continue;
        HANDLE job = c.inJob ? CreateJobObjectA(nullptr, nullptr) : nullptr;
        if (c.inJob) OK(AssignProcessToJobObject(job, pi.hProcess) != FALSE, "%s: the child host is put in a job", c.what);
        ResumeThread(pi.hThread);
        // The child's call has reached the driver; the hook's record holds the helper's process.
        const std::uint32_t entry = EntryNumber(c.entry);
        for (int i = 0; i < 60000 && g_hook->perEntry[entry] == 0; ++i) Sleep(1);
        if (!c.held) Sleep(100);  // and returned
        HANDLE helper = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, g_hook->helperProcessId);
        OK(g_hook->perEntry[entry] == 1 && helper != nullptr, "%s: the child host is bound through its helper", c.what);
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
        const ULONGLONG start = GetTickCount64();
        const DWORD w = helper ? WaitForSingleObject(helper, 5000) : WAIT_FAILED;
        const ULONGLONG took = GetTickCount64() - start;
        OK(w == WAIT_OBJECT_0 && took <= 1000, "%s: the helper ends within a second of its host (%s after %llu ms)", c.what,
           w == WAIT_OBJECT_0 ? "ended" : "still running", took);
        if (helper) {
            TerminateProcess(helper, 1);  // not to hold the next case's stand-in
            CloseHandle(helper);
        }
        if (job) CloseHandle(job);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    g_hook->script = hook::Script{};
}
int BoundHost(const char* call) {
    Adapter a;
    if (a.Initialize() != 1) return 2;
    a.Fn(std::string("KEVRA_") + call)(0, 0, 0, 0, 0, 0);
    Sleep(INFINITE);
    return 0;
}

constexpr char kCountHandles[] = "--count-handles";
// What a child started with inheritance on (as .NET and Node.js start theirs with redirected streams) holds.
int HandlesOfInheritingChild() {
    const std::string exe = ExeDir() + "\\remote_tests.exe";
    std::string cmd = "\"" + exe + "\" " + kCountHandles;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
// The channel is the helper's alone: another child of the host, started with inheritance while
// a helper runs and a second host thread has its slot, receives no handle of it.
DWORD WINAPI CallOnce(void* a) {
    static_cast<const Adapter*>(a)->Fn("KEVRA_getOEMType")(0, 0, 0, 0, 0, 0);
    return 0;
}
void TestChildrenInheritNothing(const Adapter& a) {
    a.Fn("KEVRA_uninitialize")(0, 0, 0, 0, 0, 0);
    const int unbound = HandlesOfInheritingChild();
    OK(a.Initialize() == 1, "initialize binds the stand-in");
    a.Fn("KEVRA_getOEMType")(0, 0, 0, 0, 0, 0);
    HANDLE t = CreateThread(nullptr, 0, CallOnce, const_cast<Adapter*>(&a), 0, nullptr);
    WaitForSingleObject(t, 60000);
    CloseHandle(t);
    const int bound = HandlesOfInheritingChild();
    OK(unbound > 0 && bound == unbound, "a child started with inheritance holds %d handles while unbound, %d while bound",
       unbound, bound);
}

// The threads a process runs, counted from outside.
int ThreadsOf(std::uint32_t processId) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 t{};
    t.dwSize = sizeof t;
    int n = 0;
    for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t)) n += t.th32OwnerProcessID == processId;
    CloseHandle(snap);
    return n;
}

// Two host threads: a driver call that blocks on one does not hold back the other.
struct Waiter {
    const Adapter* a;
    std::int32_t result = 0;
    int helperThreadsWhileCalling = 0;
};
DWORD WINAPI SecondThread(void* p) {
    auto* w = static_cast<Waiter*>(p);
    // Its first call gives it a slot (and the helper a thread for it).
    w->a->Fn("KEVRA_is256Pad")(0, 0, 0, 0, 0, 0);
    Sleep(200);
    w->result = static_cast<std::int32_t>(w->a->Fn("KEVRA_getOEMType")(0, 0, 0, 0, 0, 0));
    w->helperThreadsWhileCalling = ThreadsOf(g_hook->helperProcessId);
    return 0;
}
void TestTwoThreads(const Adapter& a) {
    OK(a.Initialize() == 1, "initialize binds the stand-in");
    ResetHook();
    g_hook->script.eax = 1;
    g_hook->script.actionEntry = static_cast<std::uint32_t>(kevra::EntryPosition("DialogExecuteScript") + 1);
    g_hook->script.action = hook::kWaitForEntry;
    g_hook->script.waitFor = static_cast<std::uint32_t>(kevra::EntryPosition("GetOEMType") + 1);
    a.Fn("KEVRA_is256Pad")(0, 0, 0, 0, 0, 0);
    const int helperThreads = ThreadsOf(g_hook->helperProcessId);
    Waiter w{&a};
    HANDLE t = CreateThread(nullptr, 0, SecondThread, &w, 0, nullptr);
    Sleep(50);
    const ULONGLONG start = GetTickCount64();
    const std::int32_t r = static_cast<std::int32_t>(a.Fn("KEVRA_DialogExecuteScript")(0, 0, 0, 0, 0, 0));
    const ULONGLONG took = GetTickCount64() - start;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    OK(r == 1 && w.result == 1 && took < 20000, "a dialog waiting on one host thread returns once another thread's call arrives (%llu ms)", took);
    std::uint32_t threads[2] = {};
    int n = 0;
    for (LONG i = 0; i < g_hook->count && i < static_cast<LONG>(hook::kMaxCalls); ++i) {
        const std::uint32_t id = g_hook->calls[i].threadId;
        if (n == 0 || (threads[0] != id && n < 2)) threads[n++] = id;
    }
    OK(n == 2, "the two host threads' calls ran on two helper threads");
    // The second host thread has ended: so has the helper's thread that served it.
    int after = ThreadsOf(g_hook->helperProcessId);
    for (int i = 0; i < 200 && after != helperThreads; ++i, Sleep(10)) after = ThreadsOf(g_hook->helperProcessId);
    OK(w.helperThreadsWhileCalling == helperThreads + 1 && after == helperThreads,
       "the helper ran %d threads for one host thread, %d for two, %d once the second ended", helperThreads,
       w.helperThreadsWhileCalling, after);
    g_hook->script.action = hook::kNone;
}

// Host threads that each make a call and end, one after another, while the
// main thread binds and unbinds: each thread's call has returned before the
// next lifecycle call (as the header asks), but its end, and the release of its
// slot, run into that call. So that they meet at every step and not only
// where the scheduler happens to switch, a third thread (which calls nothing)
// stops the ending thread for a while at a varying moment of its end, as a
// busy machine would. The host must neither crash nor hang, and the helper
// must serve every call; at the end, threads that ended have given their
// slots and the helper's threads back. A watchdog reports a hang and ends the
// process, as a hang under the loader lock ends nothing else.
volatile ULONGLONG g_progress = 0;
volatile LONG g_round = 0;
DWORD WINAPI Watchdog(void*) {
    for (;;) {
        Sleep(1000);
        if (GetTickCount64() - g_progress > 60000) {
            std::printf("FAIL: round %ld has hung for a minute (a thread end or a lifecycle call)\n", g_round);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}
// Any exception raised inside the adapter (which raises none by design),
// seen before anyone handles it: Wine's loader swallows one raised in a
// thread-end notification, where Windows would end the host.
HMODULE g_adapterModule = nullptr;
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    HMODULE in = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char*>(info->ExceptionRecord->ExceptionAddress), &in);
    if (in == nullptr || in != g_adapterModule) return EXCEPTION_CONTINUE_SEARCH;
    std::printf("CRASH: exception 0x%08lX inside kevrad2c.dll in round %ld\n", info->ExceptionRecord->ExceptionCode,
                g_round);
    TerminateProcess(GetCurrentProcess(), 3);  // not ExitProcess: the loader lock may be held
    return EXCEPTION_CONTINUE_SEARCH;
}

// The thread that stops the ending one: once armed, it waits `pauses`, then
// suspends the thread for `milliseconds` (nothing happens when it has ended).
struct Stopper {
    HANDLE armed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = nullptr;
    int pauses = 0;
    DWORD milliseconds = 0;
};
DWORD WINAPI StopAtTimes(void* p) {
    auto* s = static_cast<Stopper*>(p);
    for (;;) {
        WaitForSingleObject(s->armed, INFINITE);
        for (int i = 0; i < s->pauses; ++i) YieldProcessor();
        const bool stopped = SuspendThread(s->thread) != static_cast<DWORD>(-1);
        Sleep(s->milliseconds);
        if (stopped) ResumeThread(s->thread);
        SetEvent(s->done);
    }
}

struct Caller {
    const Adapter* a;
    HANDLE called;
    std::int32_t result = 0;
};
DWORD WINAPI CallAndEnd(void* p) {
    auto* c = static_cast<Caller*>(p);
    c->result = static_cast<std::int32_t>(c->a->Fn("KEVRA_getOEMType")(0, 0, 0, 0, 0, 0));
    SetEvent(c->called);
    return 0;
}
// One host thread's call, then its end, then the lifecycle call `then`; with
// a stopper, the thread is stopped during its end while `then` runs.
bool CallFromEndingThread(const Adapter& a, void (*then)(const Adapter&), Stopper* stopper = nullptr) {
    Caller c{&a, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE t = CreateThread(nullptr, 0, CallAndEnd, &c, 0, nullptr);
    const bool called = WaitForSingleObject(c.called, 30000) == WAIT_OBJECT_0;
    if (stopper) {
        stopper->thread = t;
        SetEvent(stopper->armed);
    }
    if (then) then(a);
    if (stopper) WaitForSingleObject(stopper->done, 30000);
    const bool ended = WaitForSingleObject(t, 30000) == WAIT_OBJECT_0;
    CloseHandle(t);
    CloseHandle(c.called);
    return OK(called && ended && c.result == 3, "round %ld: the thread's call returned %d (expected 3)%s", g_round,
              c.result, ended ? "" : " and the thread did not end");
}
void Unbind(const Adapter& a) { a.Fn("KEVRA_uninitialize")(0, 0, 0, 0, 0, 0); }
void Rebind(const Adapter& a) { OK(a.Initialize() == 1, "round %ld: initialize binds the stand-in again", g_round); }

constexpr char kThreadEnds[] = "--thread-ends";
int ThreadEnds(int seconds) {
    OpenHookMemory();
    ResetHook();
    g_hook->script.eax = 3;
    g_progress = GetTickCount64();
    CloseHandle(CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr));
    Stopper stopper;
    CloseHandle(CreateThread(nullptr, 0, StopAtTimes, &stopper, 0, nullptr));
    Adapter a;
    g_adapterModule = a.module;
    AddVectoredExceptionHandler(1, ReportCrash);
    OK(a.Initialize() == 1, "initialize binds the stand-in");
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < static_cast<ULONGLONG>(seconds) * 1000) {
        const LONG round = InterlockedIncrement(&g_round);
        // Alternately an unbind and a new binding (which unbinds first, then
        // starts a helper for a second or so); the thread is stopped 0 to some
        // hundred microseconds into its end, for up to a little longer than
        // the lifecycle call takes.
        const bool unbind = round % 2 != 0;
        stopper.pauses = static_cast<int>((round * 7919) % 20000);
        stopper.milliseconds = static_cast<DWORD>((round * 104729) % (unbind ? 200 : 1500));
        if (!CallFromEndingThread(a, unbind ? Unbind : Rebind, &stopper)) break;
        if (unbind) Rebind(a);
        g_progress = GetTickCount64();
    }
    // Threads that end while bound, with nothing racing them: slots and helper threads come back.
    Rebind(a);
    a.Fn("KEVRA_getOEMType")(0, 0, 0, 0, 0, 0);
    const int helperThreads = ThreadsOf(g_hook->helperProcessId);
    for (int i = 0; i < 20; ++i) CallFromEndingThread(a, nullptr);
    int after = ThreadsOf(g_hook->helperProcessId);
    for (int i = 0; i < 200 && after != helperThreads; ++i, Sleep(10)) after = ThreadsOf(g_hook->helperProcessId);
    OK(after == helperThreads, "after 20 threads that called and ended, the helper runs %d threads, as before them (%d)",
       after, helperThreads);
    std::printf("%ld rounds of a thread's end against a lifecycle call in %llu s\n", g_round,
                (GetTickCount64() - start) / 1000);
    return check::Summary("remote_tests --thread-ends");
}

// The driver's registry value, in the 32-bit or the 64-bit view of HKLM\SOFTWARE.
using driver_setup::DeleteDriverKey;
using driver_setup::SetDriverDirectory;

// A host whose folder and current folder hold no driver: the helper finds it
// through the registry value in the 32-bit view, as a 32-bit adapter would,
// and a later helper tries the path composed then first, with the value gone.
int RegistryHost(const std::string& adapterDir, const std::string& standinDir) {
    Adapter a(adapterDir);
    DeleteDriverKey(KEY_WOW64_32KEY);
    SetDriverDirectory(standinDir, KEY_WOW64_64KEY);
    if (a.Initialize() != 0) return 10;  // the 64-bit view is not where a 32-bit adapter reads
    DeleteDriverKey(KEY_WOW64_64KEY);
    SetDriverDirectory(standinDir, KEY_WOW64_32KEY);
    if (a.Initialize() != 1) return 11;
    a.Fn("KEVRA_uninitialize")(0, 0, 0, 0, 0, 0);
    DeleteDriverKey(KEY_WOW64_32KEY);
    if (a.Initialize() != 1) return 12;  // the composed path outlives the helper that composed it
    return 0;
}
void TestRegistryAndDriverPath() {
    const std::string dir = ExeDir() + "\\scratch-registry";
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string exe = dir + "\\host.exe";
    CopyFileA((ExeDir() + "\\remote_tests.exe").c_str(), exe.c_str(), FALSE);
    std::string cmd = "\"" + exe + "\" --registry-host \"" + AdapterDir() + "\" \"" + ExeDir() + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!OK(CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi),
            "the registry host starts"))
        return;
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    OK(code == 0, "registry host: 64-bit view ignored (10), 32-bit view found (11), path kept across helpers (12): exit %lu", code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// No helper beside the DLL, or one that is not a program: initialize returns 0 and nothing is bound.
void TestHelperDoesNotStart() {
    const std::string dir = ExeDir() + "\\scratch-nohelper";
    CreateDirectoryA(dir.c_str(), nullptr);
    CopyFileA((AdapterDir() + "\\kevrad2c.dll").c_str(), (dir + "\\kevrad2c.dll").c_str(), FALSE);
    const std::string helper = dir + "\\kevrad2c-helper32.exe";
    struct Case {
        const char* what;
        const char* fileFrom;  // null: no helper file at all
    };
    const std::string notAProgram = ExeDir() + "\\kevra_standin_hook.dll";
    const std::string wrongArchitecture = ExeDir() + "\\remote_tests.exe";
    const Case cases[] = {{"no helper", nullptr},
                          {"a helper file that is a 32-bit DLL", notAProgram.c_str()},
                          {"a helper that is a 64-bit program", wrongArchitecture.c_str()}};
    for (const Case& c : cases) {
        DeleteFileA(helper.c_str());
        if (c.fileFrom) CopyFileA(c.fileFrom, helper.c_str(), FALSE);
        Adapter a(dir);
        const ULONGLONG start = GetTickCount64();
        OK(a.Initialize() == 0, "%s: initialize returns 0", c.what);
        OK(GetTickCount64() - start < 5000, "%s: initialize returns at once", c.what);
        ResetHook();
        TestWithoutHelper(a, c.what);
    }
}

}  // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc > 2 && std::strcmp(argv[1], kBoundHost) == 0) return BoundHost(argv[2]);
    if (argc > 1 && std::strcmp(argv[1], kCountHandles) == 0) return static_cast<int>(counts::Handles());
    if (argc > 2 && std::strcmp(argv[1], kThreadEnds) == 0) return ThreadEnds(std::atoi(argv[2]));
    if (argc > 3 && std::strcmp(argv[1], "--registry-host") == 0) return RegistryHost(argv[2], argv[3]);
    OpenHookMemory();
    {
        Adapter a;
        ResetHook();
        TestWithoutHelper(a, "before initialize");
        OK(a.Initialize() == 1, "initialize starts the helper, which binds the stand-in beside the host");
        TestEveryRow(a);
        TestHandlersDoNothing(a);
        TestTextsAtTheEdgeOfMemory(a);
        TestConfigurePadRoute(a);
        TestTextInOutShorter(a);
        a.Fn("KEVRA_uninitialize")(0, 0, 0, 0, 0, 0);
        ResetHook();
        TestWithoutHelper(a, "after uninitialize");
        TestHelperDies(a);
        TestTwoThreads(a);
        TestChildrenInheritNothing(a);
        TestAbortDriver(a);
    }
    TestHostDies();
    TestHelperDoesNotStart();
    TestRegistryAndDriverPath();
    return check::Summary("remote_tests");
}
