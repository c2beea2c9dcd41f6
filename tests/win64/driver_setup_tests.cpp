// The 64-bit adapter's account of KEVRA_initialize, the driver named by
// path and the driver's code page, natively under wine64 with the helper
// emulated. The checks run in a copy of this program in a folder of its own,
// which holds no driver: the helper searches the host program's folder, and
// this program's own folder holds the stand-in.
//
//   driver_setup_tests.exe                 copies itself and runs the copy
//   driver_setup_tests.exe --in-scratch ADAPTER_DIR TESTS_DIR   the checks
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binding/entry_list.h"
#include "common/check.h"
#include "common/driver_setup.h"
#include "common/pe_file.h"
#include "common/places.h"

namespace {

std::string g_adapterDir, g_testsDir;

using driver_setup::ReportHas;
using driver_setup::SetDriverDirectory;
// Each case starts with no driver key in either registry view; the report strings show the helper
// reads only the 32-bit view, and the 64-bit view is checked separately.
void DeleteDriverKeys() {
    driver_setup::DeleteDriverKey(KEY_WOW64_32KEY);
    driver_setup::DeleteDriverKey(KEY_WOW64_64KEY);
}

// Used for paths handed to KEVRAD2C_SetDriverPath, which takes UTF-8 (invalid UTF-8 is refused
// below); the buffer allows four bytes per path character.
std::string Utf8(const std::wstring& w) {
    char text[4 * MAX_PATH] = "";
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, text, sizeof text, nullptr, nullptr);
    return text;
}
// CP_ACP here is the host's code page, UTF-8 by its manifest as the first check of ReportCases
// asserts, so ExeDir's text is decoded as UTF-8.
std::wstring Wide(const std::string& ansi) {
    wchar_t w[MAX_PATH] = L"";
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, w, MAX_PATH);
    return w;
}
// Lowercases ASCII letters only, so the report's path and the expected one can be compared without
// regard to letter case; other bytes, including UTF-8 sequences, pass through unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The adapter loaded from a folder for one case, unloaded (its helper ended) after it.
struct Adapter {
    HMODULE module = nullptr;
    // A failed load is recorded as a failed check and leaves module null, which the destructor
    // then skips.
    explicit Adapter(const std::string& dir) {
        module = LoadLibraryA((dir + "\\kevrad2c.dll").c_str());
        OK(module != nullptr, "the 64-bit adapter loads from %s", dir.c_str());
    }
    // KEVRA_uninitialize is called while the module is still loaded, since it lives in it; it ends
    // the helper before the DLL goes.
    ~Adapter() {
        if (module == nullptr) return;
        Get<void (*)()>("KEVRA_uninitialize")();
        FreeLibrary(module);
    }
    // The export address is cast through void* to the requested function-pointer type.
    template <class F>
    F Get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    std::int32_t Initialize() const { return Get<std::int32_t (*)()>("KEVRA_initialize")(); }
    std::int32_t SetPath(const char* path) const { return Get<std::int32_t (*)(const char*)>("KEVRAD2C_SetDriverPath")(path); }
    std::int32_t CodePage() const { return Get<std::int32_t (*)()>("KEVRAD2C_GetDriverCodePage")(); }
    std::string Report() const {
        return driver_setup::ReadReport(Get<driver_setup::ReportFn>("KEVRAD2C_GetInitializeReport"));
    }
};


// CreateDirectoryA fails harmlessly when the folder already exists, so earlier runs' folders are
// reused and files in them overwritten.
std::string ScratchDir(const std::string& name) {
    const std::string dir = places::ExeDir() + "\\" + name;
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

// The system's ANSI code page, which the helper (declaring none) runs in.
std::int32_t SystemCodePage() {
    // The host's GetACP reports UTF-8 by its manifest, so the system's code page is read from the
    // registry; if that read fails the text stays empty and atoi gives 0, which the check in
    // ReportCases rejects.
    char text[16] = "";
    DWORD size = sizeof text - 1;
    RegGetValueA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP", RRF_RT_REG_SZ, nullptr,
                 text, &size);
    return std::atoi(text);
}

// How the helper's start and its own account reach the host's report.
void ReportCases() {
    const std::int32_t helperCodePage = SystemCodePage();
    OK(GetACP() == CP_UTF8 && helperCodePage != 0 && helperCodePage != CP_UTF8,
       "this host runs in UTF-8 (%u) by its manifest, the system in code page %d", GetACP(), helperCodePage);
    const std::string standin = g_testsDir + "\\kevra.dll", partial = ScratchDir("partial") + "\\kevra.dll";
    // The adapter copied without its helper executable, so starting the helper fails with error 2
    // (file not found).
    const std::string nohelper = ScratchDir("nohelper");
    CopyFileA((g_adapterDir + "\\kevrad2c.dll").c_str(), (nohelper + "\\kevrad2c.dll").c_str(), FALSE);
    DeleteFileA((nohelper + "\\kevrad2c-helper32.exe").c_str());
    pe::Image image = pe::Image::FromFile(standin);
    const std::string lacking(kevra::kEntryList[0].entry);
    OK(image.RemoveExportName(lacking) && [&] {
        HANDLE h = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        const bool ok = h != INVALID_HANDLE_VALUE && WriteFile(h, image.Bytes().data(), static_cast<DWORD>(image.Bytes().size()), &written, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return ok;
    }(), "a stand-in lacking %s written", lacking.c_str());
    // The adapter itself serves as a 64-bit driver; the 32-bit helper's load fails with error 193,
    // which the report then explains.
    const std::string x64 = g_adapterDir + "\\kevrad2c.dll";  // a 64-bit DLL
    const std::string here = places::ExeDir();

    struct Case {
        const char* what;
        std::string adapterDir;
        const char* driverPath;  // given to KEVRAD2C_SetDriverPath first (null: none)
        std::string registry64;  // the value in the 64-bit view ("" none)
        std::int32_t result;
        std::vector<std::string> says;
    } cases[] = {
        {"no driver anywhere", g_adapterDir, nullptr, "", 0,
         {"(64-bit, the driver in the 32-bit helper): the last KEVRA_initialize returned 0: no driver bound.\n",
          "Helper: " + g_adapterDir + "\\kevrad2c-helper32.exe: started.\n",
          "Load 1: the plain name \"kevra.dll\": not loaded, error 126",
          "Registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantreck\\WTConfig value \"driver\", 32-bit view: key not opened, error 2",
          "Load 2: the plain name \"kevra.dll\": not loaded, error 126",
          "Reconstructed now (not seen by KEVRA_initialize): no kevra.dll in the helper's folder " + g_adapterDir +
              ", the program's folder " + here + ", the 32-bit system folder ",
          "the current folder " + here + ", nor in the folders on PATH.\n",
          "the 64-bit registry view, which the driver's 32-bit process does not read, has no key"}},
        {"the value in the 64-bit view only", g_adapterDir, nullptr, g_testsDir, 0,
         {"32-bit view: key not opened",
          "the 64-bit registry view, which the driver's 32-bit process does not read, has \"" + g_testsDir + "\""}},
        {"the helper missing", nohelper, nullptr, "", 0,
         {"the last KEVRA_initialize returned 0: no driver bound.\n",
          "Helper: " + nohelper + "\\kevrad2c-helper32.exe: not found, error 2"}},
        {"an incomplete driver named by path", g_adapterDir, partial.c_str(), "", 0,
         {"Load 1: the path set by KEVRAD2C_SetDriverPath \"" + partial + "\" (its dependencies looked for beside it): loaded " +
              partial + ", refused: it lacks 1 of 123 entries (" + lacking + ")",
          "Load 2: the path set by"}},
        {"a 64-bit DLL named by path", g_adapterDir, x64.c_str(), "", 0,
         {"Load 1: the path set by KEVRAD2C_SetDriverPath \"" + x64 + "\"", "not loaded, error 193",
          "Reconstructed now (not seen by KEVRA_initialize): " + x64 + " is a 64-bit x86-64 DLL, which no 32-bit process can load."}},
        {"the stand-in named by path", g_adapterDir, standin.c_str(), "", 1,
         {"the last KEVRA_initialize returned 1: the driver is bound.\n", "Helper: ",
          "Load 1: the path set by KEVRAD2C_SetDriverPath \"" + standin + "\"", "all 123 entries found.\n",
          "Bound: " + standin + " in the helper (ANSI code page " + std::to_string(helperCodePage) + ").\n"}},
    };
    // Each case gets fresh registry state and a freshly loaded adapter, whose report before any
    // Initialize must say it was never called.
    for (const Case& c : cases) {
        DeleteDriverKeys();
        // Only the 64-bit view is written: the helper reads the 32-bit view, so Initialize still
        // returns 0 and the report only mentions the unread value.
        if (!c.registry64.empty()) SetDriverDirectory(c.registry64, KEY_WOW64_64KEY);
        Adapter a(c.adapterDir);
        ReportHas(c.what, a.Report(), {"KEVRA_initialize has not been called in this process yet.\n"});
        // The path must be set before Initialize for Load 1 to use it.
        if (c.driverPath != nullptr) OK(a.SetPath(c.driverPath) == 1, "%s: path taken", c.what);
        OK(a.Initialize() == c.result, "%s: initialize returns %d", c.what, c.result);
        const std::string report = a.Report();
        ReportHas(c.what, report, c.says);
        if (c.driverPath != nullptr)
            OK(report.find("Registry:") == std::string::npos, "%s: with a path set, the helper reads no registry", c.what);
        // The helper's, not this host's: texts reach the driver in it.
        const std::int32_t expected = c.result == 1 ? helperCodePage : 0;
        OK(a.CodePage() == expected, "%s: driver code page %d, expected %d", c.what, a.CodePage(), expected);
    }
    // Leaves no driver key behind after the last case.
    DeleteDriverKeys();
}

// The path is the host's: made absolute against its current folder when
// set, kept when a later one is refused, dropped for null; a folder name in
// no ANSI code page crosses to the helper whole.
void PathCases() {
    const std::string standin = g_testsDir + "\\kevra.dll";
    {
        Adapter a(g_adapterDir);
        // The relative name resolves only in the tests folder; restoring the folder before
        // Initialize means a bind can succeed only if the host made the path absolute when it was
        // set.
        char before[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, before);
        SetCurrentDirectoryA(g_testsDir.c_str());
        OK(a.SetPath("kevra.dll") == 1, "relative path taken");
        SetCurrentDirectoryA(before);  // the helper starts here, where no kevra.dll is
        OK(a.Initialize() == 1, "relative path: made absolute in the host, the helper binds it");
        ReportHas("relative path", Lower(a.Report()), {Lower("Bound: " + standin + " in the helper")});
        // Uninitialize without unloading keeps this adapter's stored path for the checks that
        // follow.
        a.Get<void (*)()>("KEVRA_uninitialize")();

        // 0xC3 is a UTF-8 lead byte followed here by '(', which is no continuation byte; 300
        // characters exceed MAX_PATH. Both are refused and must not replace the stored path.
        OK(a.SetPath("C:\\\xC3(") == 0 && a.SetPath(std::string(300, 'x').c_str()) == 0, "invalid UTF-8 and too long refused");
        OK(a.Initialize() == 1, "after refusals the path set before still holds");
        a.Get<void (*)()>("KEVRA_uninitialize")();
        OK(a.SetPath(nullptr) == 1, "null taken");
        // Clearing the path restores the plain-name search, which finds nothing because the copy's
        // folder holds no driver.
        OK(a.Initialize() == 0, "null: the usual search again, which finds nothing here");
        ReportHas("null restores the search", a.Report(), {"Load 1: the plain name \"kevra.dll\""});
    }
    // A second adapter, loaded after the first one's scope has ended it, so it starts with no
    // stored path.
    Adapter a(g_adapterDir);
    // Greek and Japanese characters share no single ANSI code page, so the path can reach the
    // helper whole only if it crosses without ANSI conversion.
    const std::wstring folder = Wide(places::ExeDir()) + L"\\scratch-\u03A9\u03BC\u03AD\u03B3\u03B1-\u65E5\u672C";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\kevra.dll";
    OK(CopyFileW(Wide(standin).c_str(), file.c_str(), FALSE) != 0, "the stand-in copied into a Greek/CJK folder");
    OK(a.SetPath(Utf8(file).c_str()) == 1 && a.Initialize() == 1, "Greek/CJK path: the helper binds it");
    ReportHas("Greek/CJK path", a.Report(), {"Bound: " + Utf8(file) + " in the helper"});
}

// Runs a copy of this program in a folder of its own; its exit code is the checks' result.
int RunInScratch() {
    const std::string dir = ScratchDir("scratch-driver-setup");
    const std::string exe = dir + "\\driver_setup_tests.exe";
    CopyFileA((places::ExeDir() + "\\driver_setup_tests.exe").c_str(), exe.c_str(), FALSE);
    std::string cmd = "\"" + exe + "\" --in-scratch \"" + places::BuildDir() + "\\bin\" \"" + places::ExeDir() + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // The copy inherits this process's standard handles (bInheritHandles is TRUE), so its check
    // output appears on the same console.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi)) {
        std::printf("FAIL: the copy in %s does not start (error %lu)\n", dir.c_str(), GetLastError());
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Starts at 1 so that a failed GetExitCodeProcess counts as failure.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
    // Failed DLL loads (errors 126 and 193) and crashes show no dialog that would block an
    // unattended run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    setvbuf(stdout, nullptr, _IONBF, 0);
    // Without the --in-scratch marker and both folders, this is the outer run, which only launches
    // the copy and returns its exit code.
    if (argc < 4 || std::strcmp(argv[1], "--in-scratch") != 0) return RunInScratch();
    g_adapterDir = argv[2];
    g_testsDir = argv[3];
    ReportCases();
    PathCases();
    return check::Summary("driver_setup_tests");
}
