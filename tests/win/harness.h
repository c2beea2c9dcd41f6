// What the Windows tests share: where the built files are, the recording hook
// that the stand-in driver reports to, the adapter loaded fresh with its
// imports of the loader and registry functions counted from the outside, and
// a call helper that checks the stack and the preserved registers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binding/entry_list.h"
#include "common/check.h"
#include "common/driver_setup.h"
#include "common/import_patch.h"
#include "common/places.h"
#include "common/test_calls.h"
#include "standin/standin.h"

namespace harness {

// ---- process set-up: a crash ends the program at once with a message -------
inline LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    std::printf("CRASH: exception 0x%08lX at %p\n", info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    std::printf("%d passed, %d failed\n", check::g_passed, check::g_failed + 1);
    std::fflush(stdout);
    ExitProcess(3);
}
inline void Begin() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
    setvbuf(stdout, nullptr, _IONBF, 0);
}

// ---- places ------------------------------------------------------------
using places::BuildDir;
using places::ExeDir;
inline std::string AdapterPath() { return BuildDir() + "\\bin\\kevrad2c.dll"; }
inline std::string StandinDir() { return BuildDir() + "\\standin"; }
// A fresh directory under the tests' own, created on demand.
inline std::string ScratchDir(const std::string& name) {
    const std::string dir = ExeDir() + "\\scratch-" + name;
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}
inline bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// ---- the driver's registry value -----------------------------------------
inline constexpr const char* kDriverKey = driver_setup::kDriverKey;
inline void DeleteDriverKey() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDriverKey); }
// Writes the value "driver" with exactly these bytes (no NUL is added).
inline bool SetDriverValue(const std::string& bytes, DWORD type = REG_SZ) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExA(key, "driver", 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                  static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}
inline bool SetDriverDirectory(const std::string& dir) { return SetDriverValue(dir + std::string(1, '\0')); }

// ---- what the stand-in reports --------------------------------------------
struct Script {
    std::uint32_t eax = 0;
    bool writeText = false;
    unsigned char text[256] = {};
    bool writeRecord = false;
    unsigned char record[20] = {};
    std::int32_t stackBytesDelta = 0;  // a misbehaving entry removes this many bytes more
    // Host code that the driver runs from inside its next entry call (a
    // device-removed handler, say), once, before that entry replies.
    void (*during)() = nullptr;
};
struct Recorder {
    static constexpr int kMax = 16;
    StandinCall calls[kMax];
    int count = 0;
    Script script;
    void Reset() {
        count = 0;
        script = Script{};
    }
    const StandinCall* Find(std::string_view entry) const {
        for (int i = 0; i < count && i < kMax; ++i)
            if (entry == calls[i].entryName) return &calls[i];
        return nullptr;
    }
};
// Each thread scripts and sees only its own calls.
inline thread_local Recorder t_recorder;

inline void SetScriptText(Script& s, const std::string& text) {
    s.writeText = true;
    s.text[0] = static_cast<unsigned char>(text.size());
    std::memcpy(s.text + 1, text.data(), text.size());
}

// ---- events in order: loads, unloads, registry use, entry calls -------------
struct Events {
    std::vector<std::string> log;
    bool logCalls = true;  // off while several threads call: the log is not shared safely
    int loads = 0, frees = 0, regOpens = 0, regQueries = 0, regCloses = 0, mallocs = 0, heapFrees = 0;
    int failMallocs = 0;  // the adapter's next this many allocations fail
    std::vector<std::string> loadPaths;
    std::vector<std::size_t> mallocSizes;
    void Reset() {
        const bool keep = logCalls;
        *this = Events{};
        logCalls = keep;
    }
};
inline Events g_events;

}  // namespace harness

// The stand-in finds this export in the main program and reports every call to it.
extern "C" __declspec(dllexport) void __cdecl KevraStandinHook(const StandinCall* call, StandinReply* reply);
extern "C" __declspec(dllexport) void __cdecl KevraStandinHook(const StandinCall* call, StandinReply* reply) {
    harness::Recorder& r = harness::t_recorder;
    if (r.count < harness::Recorder::kMax) r.calls[r.count] = *call;
    ++r.count;
    if (harness::g_events.logCalls)
        harness::g_events.log.push_back("call " + std::string(call->entryName) + " " + std::to_string(call->eax));
    if (r.script.during != nullptr) {
        void (*const handler)() = r.script.during;
        r.script.during = nullptr;
        handler();
    }
    reply->eax = r.script.eax;
    reply->writeText = r.script.writeText;
    std::memcpy(reply->text, r.script.text, sizeof reply->text);
    reply->writeRecord = r.script.writeRecord;
    std::memcpy(reply->record, r.script.record, sizeof reply->record);
    reply->stackBytes += r.script.stackBytesDelta;
}

namespace harness {

// ---- the adapter, loaded fresh, with counted imports ------------------------
namespace hooks {
inline HMODULE WINAPI LoadLibraryA_(LPCSTR name) {
    ++g_events.loads;
    g_events.loadPaths.push_back(name ? name : "(null)");
    g_events.log.push_back(std::string("load ") + (name ? name : "(null)"));
    return LoadLibraryA(name);
}
// A load by wide path is logged as "loadex <path in UTF-8> <flags>".
inline std::string Utf8Of(const wchar_t* w) {
    char text[4 * MAX_PATH] = "";
    if (w != nullptr) WideCharToMultiByte(CP_UTF8, 0, w, -1, text, sizeof text, nullptr, nullptr);
    return text;
}
inline HMODULE WINAPI LoadLibraryExW_(LPCWSTR name, HANDLE file, DWORD flags) {
    ++g_events.loads;
    g_events.loadPaths.push_back(Utf8Of(name));
    g_events.log.push_back("loadex " + Utf8Of(name) + " " + std::to_string(flags));
    return LoadLibraryExW(name, file, flags);
}
inline BOOL WINAPI FreeLibrary_(HMODULE m) {
    ++g_events.frees;
    g_events.log.push_back("free");
    return FreeLibrary(m);
}
inline LONG WINAPI RegOpenKeyExA_(HKEY key, LPCSTR sub, DWORD options, REGSAM access, PHKEY out) {
    ++g_events.regOpens;
    g_events.log.push_back(std::string("regopen ") + sub + " " + std::to_string(options) + " " + std::to_string(access));
    return RegOpenKeyExA(key, sub, options, access, out);
}
inline LONG WINAPI RegQueryValueExA_(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    ++g_events.regQueries;
    g_events.log.push_back(std::string("regquery ") + (name ? name : "") + " " + std::to_string(size ? *size : 0));
    return RegQueryValueExA(key, name, reserved, type, data, size);
}
inline LONG WINAPI RegCloseKey_(HKEY key) {
    ++g_events.regCloses;
    g_events.log.push_back("regclose");
    return RegCloseKey(key);
}
inline void* __cdecl malloc_(std::size_t n) {
    if (g_events.logCalls) {
        ++g_events.mallocs;
        g_events.mallocSizes.push_back(n);
        if (g_events.failMallocs > 0) {
            --g_events.failMallocs;
            return nullptr;
        }
    }
    return std::malloc(n);
}
inline void __cdecl free_(void* p) {
    if (p != nullptr && g_events.logCalls) ++g_events.heapFrees;
    std::free(p);
}
}  // namespace hooks

// The adapter library, loaded for one scenario (so its state starts afresh)
// and unloaded after it; the driver is unbound and the search path reset.
class Adapter {
public:
    Adapter() {
        g_events.Reset();
        t_recorder.Reset();
        module_ = LoadLibraryA(AdapterPath().c_str());
        OK(module_ != nullptr, "adapter loads from %s", AdapterPath().c_str());
        if (module_ == nullptr) return;
        const bool patched =
            PatchImport(module_, "kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(&hooks::LoadLibraryA_)) &
            PatchImport(module_, "kernel32.dll", "LoadLibraryExW", reinterpret_cast<void*>(&hooks::LoadLibraryExW_)) &
            PatchImport(module_, "kernel32.dll", "FreeLibrary", reinterpret_cast<void*>(&hooks::FreeLibrary_)) &
            PatchImport(module_, "advapi32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&hooks::RegOpenKeyExA_)) &
            PatchImport(module_, "advapi32.dll", "RegQueryValueExA", reinterpret_cast<void*>(&hooks::RegQueryValueExA_)) &
            PatchImport(module_, "advapi32.dll", "RegCloseKey", reinterpret_cast<void*>(&hooks::RegCloseKey_)) &
            PatchImport(module_, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&hooks::malloc_)) &
            PatchImport(module_, "msvcrt.dll", "free", reinterpret_cast<void*>(&hooks::free_));
        OK(patched, "the adapter imports the loader, registry and heap functions by name");
    }
    ~Adapter() {
        if (module_ == nullptr) return;
        Get<void(__cdecl*)()>("KEVRA_uninitialize")();
        FreeLibrary(module_);
        SetDllDirectoryA(nullptr);
        DeleteDriverKey();
    }
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    HMODULE Module() const { return module_; }
    template <class F>
    F Get(const std::string& name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name.c_str())));
    }
    std::int32_t Initialize() const { return Get<std::int32_t(__cdecl*)()>("KEVRA_initialize")(); }
    void Uninitialize() const { Get<void(__cdecl*)()>("KEVRA_uninitialize")(); }

private:
    HMODULE module_ = nullptr;
};

// ---- a call that watches the stack and the preserved registers ----------------
struct CallOutcome {
    std::uint32_t eax;
    std::int32_t espDelta;      // ESP after the call minus ESP before (0 for a balanced C call)
    bool registersPreserved;    // EBX, ESI, EDI and EBP came back unchanged
};
// Calls fn in the C convention with seven arguments (extra ones are harmless to a C function).
inline CallOutcome CallExport(const void* fn, const std::uint32_t (&args)[7]) {
    TestCall call{fn, {}, 7, 0, 0, 0};
    std::memcpy(call.args, args, sizeof args);
    TestCallCdecl(&call);
    return {call.eax, call.espDelta, call.preserved == 1};
}

}  // namespace harness
