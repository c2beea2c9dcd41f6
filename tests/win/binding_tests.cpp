// Binding and unbinding the driver on the real loader: the plain name, the
// registry fallback, the kept path, refusal of an incomplete library, and the
// lifecycle exports. Loader and registry use is counted by patching the
// adapter's imports inside this process.
#include <cstdio>
#include <string>

#include "common/pe_file.h"
#include "harness.h"

using namespace harness;

namespace {

using GetOEMType = std::int32_t(__cdecl*)();
using FinalizeDLL = void(__cdecl*)(std::int32_t);

// Gives the full path of the module the loader holds under the driver's file name, or an empty
// string when none is loaded. GetModuleHandleA takes no reference, so asking does not keep the
// library alive after an unbind.
std::string LoadedDriverPath() {
    HMODULE m = GetModuleHandleA("kevra.dll");
    if (m == nullptr) return "";
    char path[MAX_PATH];
    GetModuleFileNameA(m, path, MAX_PATH);
    return path;
}

// Counts the recorded calls whose entry names the given one. The entry is a 1-based position in
// the adapter's entry list. The loop stops at Recorder::kMax as well as at the count, so only
// calls that were actually stored are read.
int CountCalls(std::string_view entry) {
    int n = 0;
    for (int i = 0; i < t_recorder.count && i < Recorder::kMax; ++i)
        n += kevra::kEntryList[t_recorder.calls[i].entry - 1].entry == entry;
    return n;
}

// Takes its argument by value and lowers it in place by the ANSI code page's rules. Two paths that
// differ only in letter case, as the loader may report them, then compare equal.
std::string Lower(std::string s) {
    CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

void PlainNameFound() {
    Adapter a;
    SetDllDirectoryA(StandinDir().c_str());
    OK(a.Initialize() == 1, "plain name: initialize returns 1");
    OK(g_events.loads == 1 && g_events.loadPaths[0] == "kevra.dll", "plain name: one LoadLibraryA(\"kevra.dll\"), got %d",
       g_events.loads);
    OK(g_events.regOpens == 0, "plain name: registry not opened, opened %d times", g_events.regOpens);
    // GetModuleFileNameA reports the folder as the file system stores it, so both sides are
    // lowered before they are compared.
    OK(Lower(LoadedDriverPath()) == Lower(StandinDir() + "\\kevra.dll"), "plain name: loaded %s", LoadedDriverPath().c_str());
    OK(CountCalls("FinalizeDLL") == 0, "plain name: FinalizeDLL not called by initialize");
}

// An empty DLL directory makes the plain name fail, so the adapter falls back to the registry
// value and loads the folder it names joined with the library's file name. After an unbind, that
// composed path is kept and tried first on the next initialize.
void RegistryFallbackAndKeptPath() {
    Adapter a;
    SetDllDirectoryA(ScratchDir("empty").c_str());
    OK(SetDriverDirectory(StandinDir()), "registry value written");
    OK(a.Initialize() == 1, "registry: initialize returns 1");
    const std::string composed = StandinDir() + "\\kevra.dll";
    OK(g_events.loads == 2 && g_events.loadPaths[0] == "kevra.dll" && g_events.loadPaths[1] == composed,
       "registry: plain name, then %s (%d loads)", composed.c_str(), g_events.loads);
    // Each registry call happens exactly once: the key is opened, the value read and the key
    // closed, so no handle is left open.
    OK(g_events.regOpens == 1 && g_events.regQueries == 1 && g_events.regCloses == 1, "registry: opened, read, closed once");
    // The log's second line records the open's arguments: options 0 and access mask 1, which is
    // KEY_QUERY_VALUE, so the key is opened for reading only.
    OK(!g_events.log.empty() && g_events.log[1] == "regopen SOFTWARE\\Vantreck\\WTConfig 0 1",
       "registry: key opened with options 0 and KEY_QUERY_VALUE only: %s", g_events.log.size() > 1 ? g_events.log[1].c_str() : "");
    // 260 is the byte size of the buffer handed to the query, MAX_PATH.
    OK(g_events.log.size() > 2 && g_events.log[2] == "regquery driver 260", "registry: value \"driver\" read with size 260: %s",
       g_events.log.size() > 2 ? g_events.log[2].c_str() : "");

    // Unbind and bind again: the composed path comes first, the plain name is not tried.
    a.Uninitialize();
    // The driver takes its first argument in EAX, so a recorded EAX of 1 is the argument
    // FinalizeDLL received.
    OK(CountCalls("FinalizeDLL") == 1 && t_recorder.Find("FinalizeDLL")->eax == 1, "uninitialize: FinalizeDLL(1)");
    OK(g_events.frees == 1, "uninitialize: library freed once");
    // The counters are cleared so that the second initialize is measured on its own.
    g_events.Reset();
    SetDllDirectoryA(StandinDir().c_str());  // the plain name would be found now
    OK(a.Initialize() == 1, "kept path: initialize returns 1");
    OK(g_events.loads == 1 && g_events.loadPaths[0] == composed, "kept path: first load is %s, got %s", composed.c_str(),
       g_events.loadPaths.empty() ? "" : g_events.loadPaths[0].c_str());
    OK(g_events.regOpens == 0, "kept path: registry not opened");
}

// With no registry key and an empty DLL directory, initialize fails after two loads and two
// registry opens. The adapter's exports then answer without a driver: getOEMType gives 0 and
// FinalizeDLL(7) reaches nothing.
void NothingAnywhere() {
    Adapter a;
    DeleteDriverKey();
    SetDllDirectoryA(ScratchDir("empty").c_str());
    OK(a.Initialize() == 0, "no driver: initialize returns 0");
    OK(g_events.loads == 2 && g_events.regOpens == 2, "no driver: two loads and two registry opens, got %d and %d",
       g_events.loads, g_events.regOpens);
    OK(a.Get<GetOEMType>("KEVRA_getOEMType")() == 0, "no driver: getOEMType returns 0");
    a.Get<FinalizeDLL>("KEVRA_FinalizeDLL")(7);
    a.Uninitialize();
    OK(t_recorder.count == 0 && g_events.frees == 0, "no driver: FinalizeDLL and uninitialize call nothing");
}

// A copy of the stand-in whose export table lacks one name.
bool WriteVariant(const std::string& dir, const std::string& missing) {
    pe::Image image = pe::Image::FromFile(StandinDir() + "\\kevra.dll");
    return image.RemoveExportName(missing) && WriteFileBytes(dir + "\\kevra.dll", image.Bytes());
}

// For every entry in the adapter's list, a library that lacks just that export must be refused. It
// is loaded and freed on each attempt and no entry is called. The registry is not read, even
// though it names a complete library, and the module is gone afterwards.
void IncompleteLibraryRefused() {
    const std::string dir = ScratchDir("variant");
    int refused = 0;
    for (const kevra::EntryRow& row : kevra::kEntryList) {
        const std::string name(row.entry);
        Adapter a;
        OK(WriteVariant(dir, name), "variant without %s written", name.c_str());
        SetDllDirectoryA(dir.c_str());
        SetDriverDirectory(StandinDir());  // a complete library there must not be tried
        const std::int32_t r = a.Initialize();
        // The checks are joined with & rather than && so every one of them runs and reports. ok is
        // true only when all pass.
        const bool ok = OK(r == 0, "without %s: initialize returns %d, expected 0", name.c_str(), r) &
                        OK(g_events.loads == 2 && g_events.frees == 2, "without %s: loaded %d, freed %d times", name.c_str(),
                           g_events.loads, g_events.frees) &
                        OK(t_recorder.count == 0, "without %s: no entry called (FinalizeDLL neither)", name.c_str()) &
                        OK(g_events.regOpens == 0, "without %s: registry not read", name.c_str()) &
                        OK(GetModuleHandleA("kevra.dll") == nullptr, "without %s: library unloaded", name.c_str());
        // Adds 1 for each variant refused in every respect. The printed total, set against the
        // list's size, shows how many passed.
        refused += ok;
        OK(a.Get<GetOEMType>("KEVRA_getOEMType")() == 0, "without %s: exports stay without a driver", name.c_str());
    }
    std::printf("variants refused: %d of %zu\n", refused, kevra::kEntryList.size());
}

// Initialize while bound first finalizes and frees the old library, then loads anew. When the new
// load finds nothing, the old library is still finalized and freed once, and the adapter ends
// unbound.
void ReinitializeWhileBound() {
    Adapter a;
    SetDllDirectoryA(StandinDir().c_str());
    OK(a.Initialize() == 1, "bound before re-initialize");
    g_events.Reset();
    t_recorder.Reset();
    OK(a.Initialize() == 1, "re-initialize returns 1");
    OK(g_events.log.size() >= 3 && g_events.log[0] == "call FinalizeDLL 1" && g_events.log[1] == "free" &&
           g_events.log[2] == "load kevra.dll",
       "re-initialize: FinalizeDLL(1), unload, then load (%s, %s, %s)", g_events.log.size() > 0 ? g_events.log[0].c_str() : "",
       g_events.log.size() > 1 ? g_events.log[1].c_str() : "", g_events.log.size() > 2 ? g_events.log[2].c_str() : "");

    // Bound, and the library is gone for the new load: 0, unbound.
    SetDllDirectoryA(ScratchDir("empty").c_str());
    DeleteDriverKey();
    t_recorder.Reset();
    g_events.Reset();
    OK(a.Initialize() == 0, "re-initialize without a library returns 0");
    OK(CountCalls("FinalizeDLL") == 1 && g_events.frees == 1, "re-initialize without a library: FinalizeDLL once, freed once");
    t_recorder.Reset();
    // The recorder is reset first, so a zero count proves getOEMType answered 0 without entering
    // the driver.
    OK(a.Get<GetOEMType>("KEVRA_getOEMType")() == 0 && t_recorder.count == 0, "after the failed re-initialize: unbound");
}

// FinalizeDLL called through the export passes its argument to the driver but leaves the adapter
// bound. Only uninitialize unbinds, by sending FinalizeDLL(1) and freeing the library. A second
// uninitialize finds nothing to do.
void UninitializeTwiceAndFinalize() {
    Adapter a;
    SetDllDirectoryA(StandinDir().c_str());
    OK(a.Initialize() == 1, "bound");
    t_recorder.Reset();
    a.Get<FinalizeDLL>("KEVRA_FinalizeDLL")(7);
    OK(t_recorder.count == 1 && t_recorder.calls[0].eax == 7, "FinalizeDLL(7) reaches the entry with 7 in EAX");
    t_recorder.script.eax = 0x12345678;
    OK(a.Get<GetOEMType>("KEVRA_getOEMType")() == 0x12345678, "after FinalizeDLL(7) the driver is still called");
    g_events.Reset();
    t_recorder.Reset();
    a.Uninitialize();
    OK(CountCalls("FinalizeDLL") == 1 && g_events.frees == 1, "first uninitialize: FinalizeDLL(1) and unload");
    g_events.Reset();
    t_recorder.Reset();
    a.Uninitialize();
    OK(t_recorder.count == 0 && g_events.frees == 0, "second uninitialize does nothing");
}

// Host code run by the driver from inside FinalizeDLL while the adapter
// unbinds it: lifecycle calls are turned away, other exports reach the
// driver, and the library is finalized once and unloaded once.
struct InsideFinalize {
    // Set in each case to the adapter under test, so the handler can call its exports.
    const Adapter* adapter = nullptr;
    bool ran = false;
    // Preset to -1, a value neither check expects, so a handler that never stored its results
    // fails both checks.
    std::int32_t initializeResult = -1, oemType = -1;
} g_inside;

// Runs as the recorder's during-hook while the driver is inside FinalizeDLL. It calls both
// lifecycle exports and then an ordinary one, and stores their results for checking after the
// outer call returns.
void HandlerCallingLifecycle() {
    const Adapter& a = *g_inside.adapter;
    a.Uninitialize();
    g_inside.initializeResult = a.Initialize();
    g_inside.oemType = a.Get<GetOEMType>("KEVRA_getOEMType")();
    g_inside.ran = true;
}

// The expected logs hold a single FinalizeDLL and a single free. The handler's nested uninitialize
// and initialize add no second finalize, no unload and no load. Its getOEMType shows up as a call
// between FinalizeDLL and the free.
void LifecycleCalledFromInsideFinalize() {
    struct Case {
        const char* what;
        bool reinitialize;  // the unbind is that of KEVRA_initialize, else of KEVRA_uninitialize
        std::vector<std::string> log;
    } cases[] = {
        {"uninitialize", false, {"call FinalizeDLL 1", "call GetOEMType 0", "free"}},
        {"re-initialize", true, {"call FinalizeDLL 1", "call GetOEMType 0", "free", "load kevra.dll"}},
    };
    for (const Case& c : cases) {
        Adapter a;
        SetDllDirectoryA(StandinDir().c_str());
        OK(a.Initialize() == 1, "%s: bound", c.what);
        g_events.Reset();
        t_recorder.Reset();
        // Assigning a fresh value clears ran and the results left by the previous case.
        g_inside = InsideFinalize{&a};
        // This scripted EAX, 0x5A5A0001, is what getOEMType returns to the handler. It differs
        // from 0, which is what an export gives without a driver.
        t_recorder.script.eax = 0x5A5A0001;
        t_recorder.script.during = HandlerCallingLifecycle;
        // Uninitialize's result is not used, so for that case result is fixed at 1. Only the
        // re-initialize case checks a real outer result.
        const std::int32_t result = c.reinitialize ? a.Initialize() : 1;
        if (!c.reinitialize) a.Uninitialize();

        OK(g_inside.ran && t_recorder.count >= 1 && kevra::kEntryList[t_recorder.calls[0].entry - 1].entry == "FinalizeDLL",
           "%s: the handler ran inside FinalizeDLL", c.what);
        OK(g_inside.initializeResult == 0, "%s: initialize inside FinalizeDLL returns %d, expected 0", c.what,
           g_inside.initializeResult);
        OK(g_inside.oemType == 0x5A5A0001, "%s: getOEMType inside FinalizeDLL reaches the driver: 0x%08X", c.what,
           static_cast<unsigned>(g_inside.oemType));
        std::string got;
        for (const std::string& e : g_events.log) got += "[" + e + "]";
        OK(g_events.log == c.log, "%s: finalized once, unloaded once, nothing else loaded: %s", c.what, got.c_str());
        OK(result == 1, "%s: the outer call's result is %d", c.what, result);
        // The re-initialize case ends bound, so it is unbound here before the module check.
        if (c.reinitialize) a.Uninitialize();
        // A null handle means every loader reference was released. Any LoadLibrary left over from
        // the nested calls would keep the module mapped.
        OK(GetModuleHandleA("kevra.dll") == nullptr, "%s: no reference to the library is left once unbound", c.what);
    }
}

// Registry values the composition has to be careful with.
void RegistryEdgeCases() {
    // Each value is written with its exact bytes, with or without a NUL. The library's file name
    // plus its backslash is 10 characters. So 249 + 10 = 259 characters plus the NUL fills
    // MAX_PATH, and that path is composed (the load fails because the folder does not exist). 250
    // + 10 + 1 = 261 does not fit, so nothing is composed. A trailing backslash is kept, giving a
    // doubled separator that still loads.
    const std::string standin = StandinDir();
    struct Case {
        const char* what;
        std::string data;      // the value's bytes, exactly
        bool composes;         // a path is composed from it
        std::string expected;  // the path then handed to LoadLibraryA
        int result;
    } cases[] = {
        {"directory without NUL", standin, true, standin + "\\kevra.dll", 1},
        {"trailing backslash kept", standin + "\\" + std::string(1, '\0'), true, standin + "\\\\kevra.dll", 1},
        {"directory without the library", ScratchDir("empty") + std::string(1, '\0'), true,
         ScratchDir("empty") + "\\kevra.dll", 0},
        {"249-character directory", std::string(249, 'd') + std::string(1, '\0'), true,
         std::string(249, 'd') + "\\kevra.dll", 0},
        {"250-character directory: no room", std::string(250, 'd') + std::string(1, '\0'), false, "", 0},
        {"259 bytes", std::string(258, 'e') + std::string(1, '\0'), false, "", 0},
        {"260 bytes without NUL", std::string(260, 'f'), false, "", 0},
        {"261 bytes: larger than the buffer", std::string(260, 'g') + std::string(1, '\0'), false, "", 0},
    };
    for (const Case& c : cases) {
        Adapter a;
        SetDllDirectoryA(ScratchDir("empty").c_str());
        OK(SetDriverValue(c.data), "%s: value written", c.what);
        const std::int32_t r = a.Initialize();
        OK(r == c.result, "%s: initialize returns %d, expected %d", c.what, r, c.result);
        // A case that composes a path must show it as the second load.
        if (c.composes) {
            OK(g_events.loads >= 2 && g_events.loadPaths[1] == c.expected, "%s: loads %s, got %s", c.what, c.expected.c_str(),
               g_events.loads >= 2 ? g_events.loadPaths[1].c_str() : "(none)");
        } else {
            // Otherwise both loads must use the plain name, because the registry value yielded no
            // path.
            bool onlyPlain = g_events.loads == 2;
            for (const std::string& p : g_events.loadPaths) onlyPlain &= p == "kevra.dll";
            OK(onlyPlain, "%s: failed lookup, only the plain name is loaded (%d loads)", c.what, g_events.loads);
        }
        // This holds in the failing cases too: every key opened is also closed.
        OK(g_events.regOpens == g_events.regCloses, "%s: every opened key closed", c.what);
    }
}


// ---- the account of KEVRA_initialize, the driver named by path, the code page ----

using driver_setup::ReportFn;
using SetPathFn = std::int32_t(__cdecl*)(const char*);
using CodePageFn = std::int32_t(__cdecl*)();
using driver_setup::ReportHas;
// The whole report, sized by a first call as a host would.
std::string Report(const Adapter& a) { return driver_setup::ReadReport(a.Get<ReportFn>("KEVRAD2C_GetInitializeReport")); }

// Converts ANSI text to UTF-16 with the process's ANSI code page, up to MAX_PATH characters.
// Together with Utf8 it turns an ANSI folder name into the UTF-8 form the report uses.
std::wstring Wide(const std::string& ansi) {
    wchar_t w[MAX_PATH] = L"";
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, w, MAX_PATH);
    return w;
}
// Converts UTF-16 to UTF-8 through the hooks helper. UTF-8 is the encoding of the report and of
// the set-path export.
std::string Utf8(const std::wstring& w) { return hooks::Utf8Of(w.c_str()); }


// A copy of the stand-in lacking these entries.
bool WriteVariantWithout(const std::string& dir, const std::vector<std::string>& names) {
    // Removes every listed name. On the first name that is not exported it returns false without
    // writing the file.
    pe::Image image = pe::Image::FromFile(StandinDir() + "\\kevra.dll");
    for (const std::string& name : names)
        if (!image.RemoveExportName(name)) return false;
    return WriteFileBytes(dir + "\\kevra.dll", image.Bytes());
}

// Each way KEVRA_initialize ends, as the report tells it: what was loaded,
// with the loader's error, what was read from the registry, what is
// reconstructed when the report is asked for, and the bound file.
void ReportTellsWhatHappened() {
    // x64 is a folder beside the test program holding a 64-bit build of the library, which the
    // loader refuses with error 193.
    const std::string empty = ScratchDir("empty"), standin = StandinDir(), x64 = ExeDir() + "\\diag-x64";
    const std::string partial = ScratchDir("partial");
    std::vector<std::string> lacking;  // seven entries, the last ones of the list: five are named, two counted
    // Takes the last seven entries of the adapter's list. firstFive matches the report, which
    // names five of them and counts the other two.
    for (std::size_t i = kevra::kEntryCount - 7; i < kevra::kEntryCount; ++i) lacking.emplace_back(kevra::kEntryList[i].entry);
    const std::string firstFive = lacking[0] + ", " + lacking[1] + ", " + lacking[2] + ", " + lacking[3] + ", " + lacking[4];
    struct Case {
        const char* what;
        std::string dllDirectory;      // where the plain name is found
        std::string registry;          // the value in the 32-bit view ("" none)
        std::string registry64;        // the value in the 64-bit view ("" none)
        std::int32_t result;
        int loads, opens;              // by initialize
        std::vector<std::string> says;
    } cases[] = {
        {"no driver anywhere", empty, "", "", 0, 2, 2,
         {"returned 0: no driver bound", "Load 1: the plain name \"kevra.dll\": not loaded, error 126",
          "Registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantreck\\WTConfig value \"driver\", 32-bit view: key not opened, error 2",
          "Load 2: the plain name \"kevra.dll\": not loaded, error 126", "Registry:",
          "Reconstructed now (not seen by KEVRA_initialize): no kevra.dll in the program's folder",
          "the DLL folder set by the program " + Utf8(Wide(empty)), "nor in the folders on PATH.",
          "the 64-bit registry view, which the driver's 32-bit process does not read, has no key"}},
        {"a library lacking seven entries", partial, standin, "", 0, 2, 0,
         {"Load 1: the plain name \"kevra.dll\": loaded ", "partial\\kevra.dll, refused: it lacks 7 of 123 entries (" + firstFive + " and 2 more), so it is not the driver", "Load 2: the plain name"}},
        {"a 64-bit library", x64, "", "", 0, 2, 2,
         {"Load 1: the plain name \"kevra.dll\": not loaded, error 193", "32-bit view: key not opened",
          "Reconstructed now (not seen by KEVRA_initialize): the usual search order finds ",
          "diag-x64\\kevra.dll, a 64-bit x86-64 DLL, which no 32-bit process can load."}},
        {"the value in the 64-bit view only", empty, "", standin, 0, 2, 2,
         {"32-bit view: key not opened, error 2",
          "the 64-bit registry view, which the driver's 32-bit process does not read, has \"" + standin + "\""}},
        {"the registry's folder", empty, standin, "", 1, 2, 1,
         {"returned 1: the driver is bound", "Load 1: the plain name \"kevra.dll\": not loaded, error 126",
          "32-bit view: holds \"" + standin + "\"", "Load 2: the path from the registry \"" + standin + "\\kevra.dll\": loaded ",
          "all 123 entries found", "Bound: "}},
    };
    // Written once, before the cases, into the partial folder that one case uses as its DLL
    // directory.
    OK(WriteVariantWithout(partial, lacking), "variant without seven entries written");
    for (const Case& c : cases) {
        Adapter a;
        // Both registry views are cleared before each case, so only that case's own values are
        // present.
        DeleteDriverKey();
        driver_setup::DeleteDriverKey(KEY_WOW64_64KEY);
        SetDllDirectoryA(c.dllDirectory.c_str());
        if (!c.registry.empty()) SetDriverDirectory(c.registry);
        if (!c.registry64.empty()) OK(driver_setup::SetDriverDirectory(c.registry64, KEY_WOW64_64KEY), "%s: 64-bit view written", c.what);
        // Loads are counted from just before initialize. Both counts are taken before the report
        // is requested, so the report's reconstruction cannot change them.
        const int loadsBefore = g_events.loads;
        OK(a.Initialize() == c.result, "%s: initialize returns %d", c.what, c.result);
        const int loads = g_events.loads - loadsBefore, opens = g_events.regOpens;
        const std::string report = Report(a);
        ReportHas(c.what, report, c.says);
        // The reconstruction is made now, not by initialize: its loads and registry opens stay as before.
        OK(loads == c.loads && opens == c.opens,
           "%s: initialize loaded %d times and opened the registry %d times", c.what, loads, opens);
        if (c.result == 1) {
            const std::string bound = report.substr(report.find("Bound: ") + 7);
            OK(Lower(bound.substr(0, bound.find(" in this process"))) == Lower(standin + "\\kevra.dll"),
               "%s: the report names the bound file in full: %s", c.what, bound.c_str());
        }
    }
    // The 64-bit view's value is removed so the tests that follow see no key there.
    driver_setup::DeleteDriverKey(KEY_WOW64_64KEY);

    // A new Adapter that has never initialized must give the not-yet-called text.
    Adapter fresh;
    ReportHas("before any initialize", Report(fresh), {"KEVRA_initialize has not been called in this process yet.\n"});
}

// The report's length is the whole text's; a short buffer gets the longest
// prefix of whole UTF-8 characters that fits, and a NUL; no buffer gets nothing.
void ReportBufferSizing() {
    Adapter a;
    const SetPathFn set = a.Get<SetPathFn>("KEVRAD2C_SetDriverPath");
    std::string utf8Path;
    {
        wchar_t w[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, ExeDir().c_str(), -1, w, MAX_PATH);
        // The path is the program's folder in UTF-8, followed by Greek, CJK and a four-byte
        // character. That folder does not exist, so initialize cannot bind.
        utf8Path = Utf8(w) + "\\Ωμέγα-日本-\xF0\x9F\x96\x8A\\kevra.dll";
    }
    OK(set(utf8Path.c_str()) == 1, "a path with Greek, CJK and a character beyond 16 bits is taken");
    OK(a.Initialize() == 0, "the named file does not exist: initialize returns 0");
    const std::string full = Report(a);
    ReportHas("non-ASCII path", full, {"\"" + utf8Path + "\"", "not loaded, error", "Reconstructed now", utf8Path + " does not exist."});
    const ReportFn fn = a.Get<ReportFn>("KEVRAD2C_GetInitializeReport");
    const std::size_t n = full.size();
    int wrong = 0;
    // For each size from 1 to length + 2, the buffer is prefilled with 0x7F so that strlen finds
    // the NUL the export wrote. The expected prefix is size - 1 bytes, capped at the length. It is
    // shortened while the byte just past it is a continuation byte (10xxxxxx), since cutting there
    // would split a character. Example: if size - 1 ends right after the lead byte of a two-byte
    // Greek letter, expect drops by one so that lead byte is left out too.
    for (std::size_t size = 1; size <= n + 2; ++size) {
        std::string buf(n + 8, '\x7f');
        const std::int32_t r = fn(buf.data(), static_cast<std::int32_t>(size));
        const std::size_t written = std::strlen(buf.c_str());
        std::size_t expect = size - 1 < n ? size - 1 : n;
        while (expect > 0 && expect < n && (static_cast<unsigned char>(full[expect]) & 0xC0) == 0x80) --expect;
        const bool ok = r == static_cast<std::int32_t>(n) && written == expect && full.compare(0, written, buf, 0, written) == 0;
        // Only the first three wrong sizes are reported in detail. The total appears in the check
        // below.
        if (!ok && wrong++ < 3)
            OK(false, "size %zu: returned %d (want %zu), wrote %zu bytes (want %zu)", size, r, n, written, expect);
    }
    OK(wrong == 0, "every buffer size from 1 to length + 2: whole characters only, a NUL, the full length returned (%d wrong)", wrong);
    // Bytes past the NUL are never touched.
    std::string buf(n + 8, '\x7f');
    // With a size of 10, only the prefix and its NUL may change.
    fn(buf.data(), 10);
    OK(buf.find_first_not_of('\x7f', std::strlen(buf.c_str()) + 1) == std::string::npos, "nothing written past the NUL");

    struct Case {
        const char* what;
        bool withBuffer;
        std::int32_t size;
    } none[] = {{"null text", false, 100}, {"size 0", true, 0}, {"negative size", true, -5}};
    // Null text, size 0 and a negative size must all return the full length and write nothing; the
    // sentinel's first byte shows whether anything was written.
    for (const Case& c : none) {
        char sentinel[4] = {'\x7f', '\x7f', '\x7f', '\x7f'};
        const std::int32_t r = fn(c.withBuffer ? sentinel : nullptr, c.size);
        OK(r == static_cast<std::int32_t>(n) && sentinel[0] == '\x7f', "%s: returns the length %d, writes nothing", c.what, r);
    }
}

// The file named by path: exactly it, once per attempt, with the flag that
// finds its dependencies beside it, no registry; the usual search back for
// null or ""; refused paths change nothing.
void DriverNamedByPath() {
    const std::string standin = StandinDir(), partial = ScratchDir("partial"), elsewhere = ScratchDir("copy");
    const std::string copy = elsewhere + "\\pad driver copy.dll";
    CopyFileA((standin + "\\kevra.dll").c_str(), copy.c_str(), FALSE);
    // Appended to each expected loader line: the value of LOAD_WITH_ALTERED_SEARCH_PATH, which
    // makes the loader look for the library's dependencies in the library's own folder.
    const std::string flags = " " + std::to_string(LOAD_WITH_ALTERED_SEARCH_PATH);
    struct Case {
        const char* what;
        std::string path;         // given to KEVRAD2C_SetDriverPath (ANSI here is ASCII: UTF-8 alike)
        std::string cwd;          // the current folder when it is set ("" unchanged)
        std::int32_t result;
        std::vector<std::string> log;  // the loader calls of the initialize
    } cases[] = {
        {"the stand-in by full path", standin + "\\kevra.dll", "", 1, {"loadex " + standin + "\\kevra.dll" + flags}},
        {"a file of another name", copy, "", 1, {"loadex " + copy + flags}},
        {"relative, made absolute when set", "kevra.dll", standin, 1, {"loadex " + standin + "\\kevra.dll" + flags}},
        {"relative with dots", "..\\scratch-copy\\.\\pad driver copy.dll", partial, 1, {"loadex " + copy + flags}},
        {"a file that does not exist", elsewhere + "\\none.dll", "", 0,
         {"loadex " + elsewhere + "\\none.dll" + flags, "loadex " + elsewhere + "\\none.dll" + flags}},
    };
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    // In every case the plain name would find an incomplete library and the registry a complete
    // one. The log must show only the named file, with no registry open.
    for (const Case& c : cases) {
        Adapter a;
        SetDllDirectoryA(partial.c_str());  // the plain name finds an incomplete library
        SetDriverDirectory(standin);        // and the registry a complete one: neither may be used
        if (!c.cwd.empty()) SetCurrentDirectoryA(c.cwd.c_str());
        OK(a.Get<SetPathFn>("KEVRAD2C_SetDriverPath")(c.path.c_str()) == 1, "%s: path taken", c.what);
        SetCurrentDirectoryA(before);
        g_events.Reset();
        const std::int32_t r = a.Initialize();
        std::vector<std::string> loads;
        // Only loader lines are kept, those starting with "load", which covers both load and
        // loadex.
        for (const std::string& e : g_events.log)
            if (e.rfind("load", 0) == 0) loads.push_back(e);
        std::string got;
        for (const std::string& e : loads) got += "[" + e + "]";
        OK(r == c.result, "%s: initialize returns %d, expected %d", c.what, r, c.result);
        // Case is ignored. For the missing file, each of the two attempts tries that same file
        // again, never the plain name or the registry, which gives two identical lines.
        OK(Lower(got) == Lower([&] {
               std::string s;
               for (const std::string& e : c.log) s += "[" + e + "]";
               return s;
           }()),
           "%s: exactly that file, once per attempt: %s", c.what, got.c_str());
        OK(g_events.regOpens == 0, "%s: no registry read (%d opens)", c.what, g_events.regOpens);
        // The first expected line, minus "loadex " (7 characters) and the flags suffix, is the
        // path that the report must name after "Bound: ".
        if (c.result == 1)
            ReportHas(c.what, Lower(Report(a)), {Lower("Bound: " + c.log[0].substr(7, c.log[0].size() - 7 - flags.size()) + " in")});
    }

    // Refused paths leave the one set before in place; null and "" restore the search.
    struct Refusal {
        const char* what;
        std::string path;
    } refused[] = {
        {"a lone lead byte", "C:\\drv\\\xC3"},
        {"an overlong slash", "C:\\drv\xC0\xAFkevra.dll"},
        {"an encoded surrogate", "C:\\\xED\xA0\x80\\kevra.dll"},
        {"past U+10FFFF", "C:\\\xF4\x90\x80\x80\\kevra.dll"},
        {"a stray continuation byte", "C:\\a\x80\\kevra.dll"},
        {"a Latin-1 byte", "C:\\Caf\xE9\\kevra.dll"},
        {"260 characters", "C:\\" + std::string(257, 'a')},
        {"259 characters once made absolute", std::string(250, 'r')},
    };
    // Each path is refused: malformed UTF-8, a Latin-1 byte that is not valid UTF-8, or a path
    // over the limit. The 250-character relative path passes the limit once the current folder is
    // prepended. copy, set just before, stays in force, and the next initialize loads only it.
    for (const Refusal& c : refused) {
        Adapter a;
        SetDllDirectoryA(partial.c_str());
        const SetPathFn set = a.Get<SetPathFn>("KEVRAD2C_SetDriverPath");
        OK(set(copy.c_str()) == 1, "%s: a path set first", c.what);
        OK(set(c.path.c_str()) == 0, "%s: refused", c.what);
        g_events.Reset();
        OK(a.Initialize() == 1 && g_events.loads == 1 && g_events.loadPaths[0] == copy,
           "%s: the path set before still holds (loaded %s)", c.what, g_events.loadPaths.empty() ? "" : g_events.loadPaths[0].c_str());
    }
    {
        Adapter a;
        // "C:\" plus 256 characters is 259, one under MAX_PATH, which leaves room for the NUL.
        const std::string longest = "C:\\" + std::string(MAX_PATH - 4, 'b');  // 259 characters: the limit
        OK(a.Get<SetPathFn>("KEVRAD2C_SetDriverPath")(longest.c_str()) == 1, "a path of 259 characters is taken");
    }
    for (const char* restore : {static_cast<const char*>(nullptr), ""}) {
        const char* what = restore == nullptr ? "null" : "\"\"";
        Adapter a;
        SetDllDirectoryA(standin.c_str());
        const SetPathFn set = a.Get<SetPathFn>("KEVRAD2C_SetDriverPath");
        OK(set(copy.c_str()) == 1 && set(restore) == 1, "%s: taken", what);
        g_events.Reset();
        OK(a.Initialize() == 1 && g_events.loads == 1 && g_events.loadPaths[0] == "kevra.dll",
           "%s: the usual search is back: LoadLibraryA(\"kevra.dll\")", what);
    }

    // A folder whose name the ANSI code page cannot hold.
    Adapter a;
    wchar_t exe[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, ExeDir().c_str(), -1, exe, MAX_PATH);
    // The folder is built in UTF-16 and handed over as UTF-8. The loaded module's UTF-16 name is
    // then compared with it case-insensitively.
    const std::wstring folder = std::wstring(exe) + L"\\scratch-\u03A9\u03BC\u03AD\u03B3\u03B1-\u65E5\u672C";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\kevra.dll";
    OK(CopyFileW(Wide(standin + "\\kevra.dll").c_str(), file.c_str(), FALSE) != 0, "the stand-in copied into a Greek/CJK folder");
    OK(a.Get<SetPathFn>("KEVRAD2C_SetDriverPath")(Utf8(file).c_str()) == 1, "non-ASCII path taken");
    OK(a.Initialize() == 1, "non-ASCII path: bound");
    wchar_t loaded[MAX_PATH] = L"";
    GetModuleFileNameW(GetModuleHandleA("kevra.dll"), loaded, MAX_PATH);
    OK(lstrcmpiW(loaded, file.c_str()) == 0, "non-ASCII path: the very file is bound: %s", Utf8(loaded).c_str());
    ReportHas("non-ASCII path", Report(a), {"the path set by KEVRAD2C_SetDriverPath \"" + Utf8(file) + "\"", "Bound: " });
}

// The code-page export answers without a driver. It gives 0 before binding and after unbinding,
// and the process's ANSI code page while bound.
void DriverCodePage() {
    Adapter a;
    const CodePageFn cp = a.Get<CodePageFn>("KEVRAD2C_GetDriverCodePage");
    OK(cp() == 0, "code page: 0 before any driver");
    SetDllDirectoryA(StandinDir().c_str());
    OK(a.Initialize() == 1 && cp() == static_cast<std::int32_t>(GetACP()), "code page: this process's ANSI code page %u once bound: %d",
       GetACP(), cp());
    a.Uninitialize();
    OK(cp() == 0, "code page: 0 again once unbound");
}

}  // namespace

// The registry value is deleted before the first test and after the last, so no driver folder is
// carried in from earlier or left behind. check::Summary's result becomes the exit status.
int main() {
    Begin();
    DeleteDriverKey();
    PlainNameFound();
    RegistryFallbackAndKeptPath();
    NothingAnywhere();
    ReinitializeWhileBound();
    UninitializeTwiceAndFinalize();
    LifecycleCalledFromInsideFinalize();
    RegistryEdgeCases();
    IncompleteLibraryRefused();
    ReportTellsWhatHappened();
    ReportBufferSizing();
    DriverNamedByPath();
    DriverCodePage();
    DeleteDriverKey();
    return check::Summary("binding_tests");
}
