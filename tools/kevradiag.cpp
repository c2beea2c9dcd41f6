// kevradiag.exe: tells why KEVRA_initialize binds no driver, and what to do
// about it. It looks for the driver library the way the adapter does (the
// plain name "kevra.dll" first, then the directory named in the registry),
// checks every library it finds for the 123 entries of the entry list, and
// states what the adapter would do. Where a library does not load it reads
// the file itself: a DLL for another machine, a dependency that cannot be
// found. It reads the registry value in both views (the 32-bit one the
// adapter reads, and the 64-bit one 64-bit programs see), and
// names values that cannot work (the file instead of its folder, empty, of an
// unexpected type). Then it runs the adapter's own KEVRA_initialize (the
// very code, linked in) and shows the report a host gets from it. Every
// verdict is followed by the next thing to do. Files
// are found and loaded by UTF-16 paths, and printed whole.
//
// Exit code: 0 the adapter would bind a library, 1 a library is found but
// refused as incomplete, 2 no library is found, 3 a wrong command line.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binding/driver_location.h"
#include "binding/entry_list.h"
#include "kevrad2c.h"
#include "diag_files.h"

namespace {

namespace dl = kevra::driver_location;
using namespace kevradiag;

constexpr int kWouldBind = 0;
constexpr int kRefused = 1;
constexpr int kNoneFound = 2;
constexpr int kUsage = 3;

constexpr char kAdapterFile[] = "kevrad2c.dll";

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: kevradiag [--help]\n"
                 "\n"
                 "Looks for the driver library %s the way kevrad2c.dll does when\n"
                 "KEVRA_initialize runs, and tells which library the adapter would bind:\n"
                 "  1. the plain name %s, found by the system's search order for this\n"
                 "     program: its own folder, the system folders, the current folder, PATH;\n"
                 "  2. only when that finds nothing: the directory named by the registry value\n"
                 "     HKEY_LOCAL_MACHINE\\%s\\%s\n"
                 "     (as a 32-bit program reads it), with \\%s appended.\n"
                 "A library found is checked for all %zu entries; one that lacks any is refused,\n"
                 "and a refused plain-name library is not replaced by the registry's.\n"
                 "\n"
                 "The search starts in the folder of the running program: put kevradiag.exe\n"
                 "beside the host program and run it from the host's working folder to see\n"
                 "what that host would load.\n"
                 "\n"
                 "Exit code: 0 the adapter would bind a library, 1 a library is found but\n"
                 "refused as incomplete, 2 no library is found, 3 a wrong command line.\n",
                 dl::kFileName, dl::kFileName, dl::g_driverKeyPath, dl::kValueName, dl::kFileName, kevra::kEntryCount);
}

// "error 2: The system cannot find the file specified."
std::string DescribeError(DWORD code) {
    char text[256] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return "error " + std::to_string(code) + (s.empty() ? "" : ": " + s);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return s;
}

// ---- the file as it lies on disk ---------------------------------------------

// What the PE headers of a file say: the machine it is built for and the
// modules it imports by name.
struct PeFacts {
    bool valid = false;
    std::uint16_t machine = 0;
    std::vector<std::string> imports;
};

PeFacts ReadPe(const std::vector<unsigned char>& b) {
    PeFacts f;
    auto u16 = [&](std::size_t at) -> std::uint32_t { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0; };
    auto u32 = [&](std::size_t at) -> std::uint32_t { return at + 4 <= b.size() ? u16(at) | u16(at + 2) << 16 : 0; };
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return f;
    const std::size_t pe = u32(0x3c);
    if (u32(pe) != 0x00004550u) return f;  // "PE\0\0"
    f.valid = true;
    f.machine = static_cast<std::uint16_t>(u16(pe + 4));
    const std::size_t optional = pe + 24;
    const std::size_t sections = optional + u16(pe + 20);
    const std::uint32_t sectionCount = u16(pe + 6);
    // The data directories follow the fixed part, which is 16 bytes longer in PE32+.
    const std::size_t directories = optional + (u16(optional) == 0x20b ? 112 : 96);
    auto offset = [&](std::uint32_t rva) -> std::size_t {
        for (std::uint32_t i = 0; i < sectionCount; ++i) {
            const std::size_t s = sections + 40 * i;
            const std::uint32_t va = u32(s + 12), size = std::max(u32(s + 8), u32(s + 16));
            if (rva >= va && rva < va + size) return rva - va + u32(s + 20);
        }
        return b.size();
    };
    const std::uint32_t importRva = u32(directories + 8);
    if (importRva == 0) return f;
    // Import descriptors of 20 bytes each, ended by one that is all zero; the name RVA is at 12.
    for (std::size_t d = offset(importRva); d + 20 <= b.size() && u32(d + 12) != 0; d += 20) {
        std::string name;
        for (std::size_t at = offset(u32(d + 12)); at < b.size() && b[at] != 0 && name.size() < MAX_PATH; ++at)
            name.push_back(static_cast<char>(b[at]));
        f.imports.push_back(name);
    }
    return f;
}

const char* MachineName(std::uint16_t machine) {
    switch (machine) {
    case 0x014c: return "32-bit x86";
    case 0x8664: return "64-bit x86-64";
    case 0xaa64: return "64-bit ARM64";
    case 0x01c4: return "32-bit ARM";
    default: return "unknown";
    }
}

// The full path the system search finds for a plain file name, or "".
std::string Search(const char* name) {
    wchar_t path[MAX_PATH] = L"";
    const DWORD n = SearchPathW(nullptr, Wide(name).c_str(), nullptr, MAX_PATH, path, nullptr);
    return n > 0 && n < MAX_PATH ? Utf8(std::wstring(path, n)) : std::string();
}

// ---- one library, as LoadLibraryA finds it ----------------------------------

struct Library {
    bool loaded = false;
    DWORD loadError = 0;
    std::string file;                       // the module's full path ("" when no file was found)
    std::vector<std::string_view> missing;  // entry names GetProcAddress does not find
    bool standin = false;                   // the test double
    std::uint16_t machine = 0;              // from the file, when it does not load for its format
    std::vector<std::string> missingModules;  // imports that cannot be loaded
};

bool NamesStandinHook(HMODULE m, const std::string& file) {
    return GetProcAddress(m, kStandinHook) != nullptr || FileNamesStandinHook(file);
}

// Loads, inspects and unloads again: the next look starts from a clean process.
// `path` is what the adapter gives LoadLibraryA (in the ANSI code page);
// `fileGuess` is where the file lies if the load fails (the path, or what the search finds).
Library Inspect(const char* path, const std::string& fileGuess) {
    Library lib;
    HMODULE m = LoadLibraryW(Convert(CP_ACP, path).c_str());
    if (m == nullptr) {
        lib.loadError = GetLastError();
        if (fileGuess.empty() || GetFileAttributesW(Wide(fileGuess).c_str()) == INVALID_FILE_ATTRIBUTES) return lib;
        lib.file = fileGuess;
        const PeFacts pe = ReadPe(ReadFileBytes(fileGuess));
        lib.machine = pe.machine;
        if (lib.loadError == ERROR_MOD_NOT_FOUND) {
            for (const std::string& module : pe.imports) {
                HMODULE dep = LoadLibraryA(module.c_str());
                if (dep == nullptr)
                    lib.missingModules.push_back(module);
                else
                    FreeLibrary(dep);
            }
        }
        return lib;
    }
    lib.loaded = true;
    wchar_t file[MAX_PATH] = L"";
    const DWORD n = GetModuleFileNameW(m, file, MAX_PATH);
    lib.file = Utf8(std::wstring(file, n < MAX_PATH ? n : 0));
    for (const kevra::EntryRow& row : kevra::kEntryList)
        if (GetProcAddress(m, std::string(row.entry).c_str()) == nullptr) lib.missing.push_back(row.entry);
    lib.standin = NamesStandinHook(m, lib.file);
    FreeLibrary(m);
    return lib;
}

// What to do next, collected while looking; printed after the verdict.
std::vector<std::string> g_next;
void AddNext(const std::string& step) {
    if (std::find(g_next.begin(), g_next.end(), step) == g_next.end()) g_next.push_back(step);
}

void PrintLibrary(const Library& lib) {
    if (!lib.file.empty()) {
        const std::string version = FileVersion(lib.file);
        Print("   file:    %s\n", lib.file.c_str());
        Print("   version: %s\n", version.empty() ? "none recorded in the file" : version.c_str());
    }
    if (!lib.loaded) {
        Print("   loads:   no (%s)\n", DescribeError(lib.loadError).c_str());
        if (lib.file.empty()) return;
        if (lib.loadError == ERROR_BAD_EXE_FORMAT && lib.machine != 0x014c) {
            Print("   found, but it is a %s DLL (machine 0x%04X): a 32-bit process such as the\n"
                        "   adapter's host cannot load it\n",
                        MachineName(lib.machine), lib.machine);
            AddNext("install the 32-bit (x86) kevra.dll of the driver in place of " + lib.file +
                    "; the adapter and its host are 32-bit and cannot load a " + MachineName(lib.machine) + " DLL");
        } else if (lib.loadError == ERROR_MOD_NOT_FOUND && !lib.missingModules.empty()) {
            for (const std::string& module : lib.missingModules) {
                Print("   needs:   %s, which cannot be found\n", module.c_str());
                AddNext("make " + module + " (which " + lib.file +
                        " needs) findable: put it beside the host program or in a folder on PATH");
            }
        } else if (lib.loadError == ERROR_MOD_NOT_FOUND) {
            AddNext("reinstall the driver: " + lib.file + " exists but a DLL it needs cannot be loaded");
        } else {
            AddNext("check that " + lib.file + " is a complete, readable 32-bit DLL; reinstall the driver");
        }
        return;
    }
    Print("   loads:   yes, from %s\n", lib.file.c_str());
    if (lib.missing.empty()) {
        Print("   entries: all %zu present\n", kevra::kEntryCount);
    } else if (lib.missing.size() == kevra::kEntryCount) {
        Print("   entries: none of the %zu (this is not the driver library)\n", kevra::kEntryCount);
    } else {
        Print("   entries: lacks %zu of %zu:\n", lib.missing.size(), kevra::kEntryCount);
        for (std::string_view name : lib.missing) Print("      %.*s\n", static_cast<int>(name.size()), name.data());
    }
    if (lib.standin) Print("   test double: this is the recording stand-in, not a driver; it drives no pad\n");
}

// ---- the registry value ----------------------------------------------------

const char* TypeName(DWORD type) {
    switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_QWORD: return "REG_QWORD";
    case REG_BINARY: return "REG_BINARY";
    case REG_NONE: return "REG_NONE";
    default: return "of an unknown type";
    }
}

// The value's type and text as a registry view shows them; false when it is not there.
bool ReadValueIn(REGSAM view, DWORD& type, std::string& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, dl::g_driverKeyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    char data[MAX_PATH + 1] = "";
    DWORD size = MAX_PATH;
    const LONG r = RegQueryValueExA(key, dl::kValueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) return false;
    text = FromAnsi(std::string(data, r == ERROR_SUCCESS ? std::strlen(data) : 0));
    return true;
}

// The command that writes the value "driver" where the adapter reads it.
std::string RegAdd(const std::string& folder) {
    return "reg add \"HKLM\\" + std::string(dl::g_driverKeyPath) + "\" /v " + dl::kValueName + " /t REG_SZ /d \"" +
           folder + "\" /reg:32 /f";
}
std::string SetValueAdvice(const std::string& folder) { return "set the registry value with: " + RegAdd(folder); }

// A value that the 32-bit view lacks but the 64-bit view holds.
void ReportOtherView() {
    DWORD type = 0;
    std::string text;
    if (!ReadValueIn(KEY_WOW64_64KEY, type, text)) return;
    Print("   64-bit view: holds \"%s\" (%s), but 32-bit programs such as the adapter do not see it\n",
                text.c_str(), TypeName(type));
    Print("            (a 64-bit installer wrote it outside the 32-bit view, WOW6432Node)\n");
    AddNext("write the value in the 32-bit view of the registry, where the adapter reads it: " +
            RegAdd(text.empty() ? "<folder of kevra.dll>" : text));
}

// The registry value as the adapter reads it; true when a path was composed.
bool ReportRegistry(const dl::DirectoryValue& v, char (&composed)[MAX_PATH]) {
    Print("2. Registry value HKEY_LOCAL_MACHINE\\%s\\%s (32-bit view)\n", dl::g_driverKeyPath, dl::kValueName);
    switch (v.outcome) {
    case dl::Lookup::NoKey:
        if (v.error == ERROR_FILE_NOT_FOUND)
            Print("   key:     missing\n");
        else
            Print("   key:     cannot be opened (%s)\n", DescribeError(static_cast<DWORD>(v.error)).c_str());
        ReportOtherView();
        return false;
    case dl::Lookup::NoValue:
        if (v.error == ERROR_FILE_NOT_FOUND)
            Print("   value:   missing\n");
        else if (v.error == ERROR_MORE_DATA)
            Print("   value:   unreadable, larger than %d bytes\n", MAX_PATH);
        else
            Print("   value:   unreadable (%s)\n", DescribeError(static_cast<DWORD>(v.error)).c_str());
        if (v.error == ERROR_MORE_DATA) AddNext("set the value to a folder path of at most " +
                                                std::to_string(dl::kMaxDirectory) + " characters");
        ReportOtherView();
        return false;
    case dl::Lookup::TooLong:
        Print("   value:   \"%s\"\n", FromAnsi(std::string(v.text, v.length)).c_str());
        Print("   too long: %zu characters, at most %zu leave room for \\%s\n", v.length, dl::kMaxDirectory,
                    dl::kFileName);
        AddNext("move the driver to a folder whose path has at most " + std::to_string(dl::kMaxDirectory) +
                " characters and set the value to it");
        return false;
    case dl::Lookup::Composable:
        break;
    }
    const std::string text = FromAnsi(std::string(v.text, v.length));
    Print("   value:   \"%s\"\n", text.c_str());
    DWORD type = REG_SZ;
    std::string ignored;
    ReadValueIn(KEY_WOW64_32KEY, type, ignored);
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        Print("   type:    %s, unexpected: the adapter reads its bytes as a text all the same\n", TypeName(type));
        AddNext("write the value as REG_SZ holding the folder of kevra.dll: " + RegAdd("<folder of kevra.dll>"));
    }
    if (std::memchr(v.text, '%', v.length) != nullptr)
        Print("   note:    the text is used as it stands; %%...%% is not expanded\n");
    const std::string lower = Lower(text);
    const std::string file = Lower(dl::kFileName);
    if (text.empty()) {
        Print("   empty:   the adapter looks for \\%s at the root of the current drive\n", dl::kFileName);
        AddNext(SetValueAdvice("<folder of kevra.dll>"));
    } else if (lower.size() >= file.size() && lower.compare(lower.size() - file.size(), file.size(), file) == 0 &&
               (lower.size() == file.size() || lower[lower.size() - file.size() - 1] == '\\' ||
                lower[lower.size() - file.size() - 1] == '/')) {
        const std::string folder = text.substr(0, text.size() - file.size() - (text.size() > file.size() ? 1 : 0));
        Print("   names the file: the value must name the folder that holds %s, not the file\n", dl::kFileName);
        AddNext(SetValueAdvice(folder.empty() ? "<folder of kevra.dll>" : folder));
    }
    dl::ComposePath(v, composed);
    Print("   path:    %s\n", FromAnsi(composed).c_str());
    return true;
}

void ReportAdapter() {
    Print("kevradiag of kevrad2c %s\n", KEVRAD2C_VERSION);
    const std::string adapter = Search(kAdapterFile);
    if (adapter.empty()) {
        Print("adapter: %s not found by this program's search\n\n", kAdapterFile);
        return;
    }
    const std::string version = FileVersion(adapter);
    Print("adapter: %s, file version %s\n\n", adapter.c_str(), version.empty() ? "unknown" : version.c_str());
}

// The adapter's own account: KEVRA_initialize run here, in this program's
// place, and its report as KEVRAD2C_GetInitializeReport gives it to a host.
void ReportAdaptersAccount() {
    Print("3. What KEVRA_initialize reports here (KEVRAD2C_GetInitializeReport)\n");
    const int32_t bound = KEVRA_initialize();
    std::string report(static_cast<std::size_t>(KEVRAD2C_GetInitializeReport(nullptr, 0)) + 1, '\0');
    report.resize(static_cast<std::size_t>(KEVRAD2C_GetInitializeReport(report.data(), static_cast<int32_t>(report.size()))));
    if (bound == 1) KEVRA_uninitialize();
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find('\n', at);
        const std::size_t stop = end == std::string::npos ? report.size() : end;
        Print("   %s\n", report.substr(at, stop - at).c_str());
        at = stop + 1;
    }
    Print("\n");
}

int Verdict(const Library& plain, const Library& fromRegistry, bool hasPath) {
    // The adapter's order: the plain name wins whenever it loads, complete or not.
    const Library* chosen = plain.loaded ? &plain : fromRegistry.loaded ? &fromRegistry : nullptr;
    int code = kWouldBind;
    if (chosen == nullptr) {
        Print("Verdict: no driver library found; KEVRA_initialize returns 0.\n");
        if (g_next.empty())
            AddNext("put the driver's 32-bit kevra.dll beside the host program, or " +
                    SetValueAdvice("<folder of kevra.dll>"));
        code = kNoneFound;
    } else if (!chosen->missing.empty()) {
        Print("Verdict: refused: %s lacks %zu %s; KEVRA_initialize returns 0.\n", chosen->file.c_str(),
                    chosen->missing.size(), chosen->missing.size() == 1 ? "entry" : "entries");
        if (chosen == &plain && hasPath)
            Print("         (the registry's library is not tried while the plain name finds one)\n");
        g_next.insert(g_next.begin(), "replace " + chosen->file +
                                          " with a driver release that exports all " +
                                          std::to_string(kevra::kEntryCount) + " entries" +
                                          (chosen == &plain ? ", or remove it so that the registry's folder is used"
                                                            : ""));
        code = kRefused;
    } else if (chosen->standin) {
        Print("Verdict: the adapter would bind %s\n", chosen->file.c_str());
        Print("Warning: that is the test double, which drives no pad.\n");
        g_next.insert(g_next.begin(),
                      "to use a pad, remove " + chosen->file + " and install the pad's driver; keep it only for tests");
    } else {
        Print("Verdict: the adapter would bind %s\n", chosen->file.c_str());
        if (g_next.empty())
            AddNext("nothing to fix here; if your host still gets 0, copy kevradiag.exe beside it and run it "
                    "from the host's working folder");
    }
    for (const std::string& step : g_next) Print("Next: %s.\n", step.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "/?") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        std::fprintf(stderr, "kevradiag: unknown argument \"%s\"\n\n", argv[i]);
        PrintUsage(stderr);
        return kUsage;
    }
    // A library that needs a missing DLL must fail quietly, not with a message box.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    ReportAdapter();

    Print("1. Plain name %s (system search order)\n", dl::kFileName);
    const Library plain = Inspect(dl::kFileName, Search(dl::kFileName));
    PrintLibrary(plain);
    Print("\n");

    char composed[MAX_PATH] = "";
    const bool hasPath = ReportRegistry(dl::ReadDirectoryValue(), composed);
    Library fromRegistry;
    if (hasPath) {
        fromRegistry = Inspect(composed, FromAnsi(composed));
        PrintLibrary(fromRegistry);
    }
    Print("\n");
    ReportAdaptersAccount();
    return Verdict(plain, fromRegistry, hasPath);
}
