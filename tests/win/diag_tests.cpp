// kevradiag.exe run as a child process in the situations it reports on: the
// driver found by its plain name (complete, lacking an entry, built for
// x86-64, needing a DLL that is nowhere), found through the registry value,
// and found nowhere; registry values that cannot work. Each run gets its own
// PATH through the environment block and an empty current folder; the
// registry value is written here and removed afterwards. Also: the version
// resources of the built kevrad2c.dll and kevradiag.exe, read back.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/pe_file.h"
#include "harness.h"
#include "kevrad2c.h"

using namespace harness;

namespace {

// Every run starts this file. kevradiag.exe is expected in BuildDir()\bin, the same folder that
// must hold no kevra.dll of its own.
std::string DiagPath() { return BuildDir() + "\\bin\\kevradiag.exe"; }

// The string is taken by value, so the caller's text stays as it was. Contains lowers both sides
// through this, so matching ignores case.
std::string Lower(std::string s) {
    // CharLowerBuffA works over the byte count rather than stopping at a NUL, so a string with
    // embedded NULs is lowered whole.
    CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// Any result but INVALID_FILE_ATTRIBUTES counts, so a folder of that name also counts as existing.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// This process's environment with `dir` put in front of PATH, as a block for CreateProcessA.
std::string EnvironmentWithPathDir(const std::string& dir) {
    // `path` starts as `dir` so that the test's folder comes first; each PATH entry found in the
    // environment is appended after a semicolon.
    std::string block, path = dir;
    char* env = GetEnvironmentStringsA();
    // The environment is a run of NUL-terminated "name=value" strings closed by an empty one. Each
    // step skips a string and its NUL, and the loop stops at that empty string.
    for (const char* p = env; *p != '\0'; p += std::strlen(p) + 1) {
        // Only the first five characters are compared, ignoring case, so "Path=" matches as well
        // as "PATH=".
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, p, 5, "PATH=", 5) == CSTR_EQUAL) {
            path += ";" + std::string(p + 5);
            // The parent's PATH is left out of the copy, because it is written once, merged, at
            // the end.
            continue;
        }
        block.append(p).push_back('\0');
    }
    // The block from GetEnvironmentStringsA is handed back only after every string has been copied
    // out of it.
    FreeEnvironmentStringsA(env);
    // Even when the parent has no PATH, the child still gets "PATH=dir".
    block.append("PATH=" + path).push_back('\0');
    // The second NUL closes the block. For example, dir "C:\x" and a parent PATH of "C:\w" end the
    // block with "PATH=C:\x;C:\w\0\0".
    block.push_back('\0');
    return block;
}

// When started is false, exitCode keeps 0xFFFFFFFF and output stays empty; this happens if the
// pipe or the process could not be created.
struct Run {
    bool started = false;
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // stdout and stderr together
};

// Runs kevradiag.exe with the arguments, `pathDir` in front of PATH and the
// current folder given; collects what it writes until it ends.
Run RunDiag(const std::string& args, const std::string& pathDir, const std::string& currentDir) {
    Run run;
    // bInheritHandle TRUE makes both ends of the pipe inheritable when it is created.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    // Inheritance is taken off the read end, so the child receives only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // Standard input is not redirected: the child shares the test's own.
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // Standard output and standard error go into one pipe, so output holds the two streams
    // interleaved in the order they were written.
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi{};
    // The quotes keep a build path with spaces as one argument, and a space and args follow only
    // when args is non-empty. For example, "--help" gives "\"...\\kevradiag.exe\" --help".
    std::string commandLine = "\"" + DiagPath() + "\"" + (args.empty() ? "" : " " + args);
    std::string environment = EnvironmentWithPathDir(pathDir);
    // The command line is passed as a writable buffer, as CreateProcessA requires. Inheritance
    // TRUE lets the write end reach the child, and currentDir becomes the child's current folder.
    run.started = CreateProcessA(DiagPath().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                                 currentDir.c_str(), &si, &pi) != 0;
    // This also runs when the start failed, so the write end is released on that path too.
    CloseHandle(writeEnd);  // the child holds the only write end now: EOF when it ends
    if (run.started) {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) run.output.append(buffer, n);
        WaitForSingleObject(pi.hProcess, INFINITE);
        // The exit code is read only after the process handle is signaled, so it is the child's
        // final code.
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(readEnd);
    // Removing every '\r' turns CRLF into '\n'. Expected texts written with "\n" then match, and
    // ListedEntries can split on '\n' alone.
    run.output.erase(std::remove(run.output.begin(), run.output.end(), '\r'), run.output.end());
    return run;
}

// The entry names the output lists, each alone on its line.
std::set<std::string> ListedEntries(const std::string& output) {
    // A set is used, so a name listed twice counts once, and the comparison ignores order.
    std::set<std::string> listed;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        // Only leading spaces are stripped; a line with a trailing space or tab is not taken as an
        // entry name.
        line.erase(0, line.find_first_not_of(' '));
        // kevra::EntryPosition returns kEntryCount for anything that is not an entry name, so only
        // whole-line names are kept.
        if (kevra::EntryPosition(line) != kevra::kEntryCount) listed.insert(line);
        // When the last line has no '\n', end equals size and start passes it, ending the loop.
        start = end + 1;
    }
    return listed;
}

// The registry value as 64-bit programs see it, which 32-bit ones do not.
void DeleteDriverKey64() { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kDriverKey, KEY_WOW64_64KEY, 0); }
// The value is written with KEY_WOW64_64KEY, and RegCreateKeyExA creates the key if it is missing.
// The call returns false if either the create or the set fails.
bool SetDriverValue64(const std::string& bytes) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The byte count is passed as given, so any terminating NUL must already be in `bytes`, as
    // Folder adds it.
    const LONG r = RegSetValueExA(key, "driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                                  static_cast<DWORD>(bytes.size()));
    // The key is closed whether or not the set succeeded.
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}
// Clears the value both through DeleteDriverKey and in the 64-bit view, so no case sees a value
// left by another case or by an earlier run.
void DeleteBothViews() {
    DeleteDriverKey();
    DeleteDriverKey64();
}

// Every verdict ends with the next thing to do: the last line is "Next: ...".
bool EndsWithNextStep(const std::string& output) {
    // The search starts at the first "Verdict: ". Output without one fails.
    const std::size_t verdict = output.find("Verdict: ");
    if (verdict == std::string::npos) return false;
    std::string tail = output.substr(verdict);
    while (!tail.empty() && tail.back() == '\n') tail.pop_back();
    const std::size_t last = tail.rfind('\n');
    const std::string line = tail.substr(last == std::string::npos ? 0 : last + 1);
    // The line must start with "Next: ", be longer than eight characters and end with '.'. For
    // example, "Next: go." has 9 characters and passes, while "Next: ." fails.
    return line.rfind("Next: ", 0) == 0 && line.size() > 8 && line.back() == '.';
}

bool Contains(const std::string& output, const std::string& text) {
    return Lower(output).find(Lower(text)) != std::string::npos;
}

// A copy of the stand-in whose export table lacks one name, as dir\kevra.dll.
bool WriteVariant(const std::string& dir, std::string_view missing) {
    // The kevra.dll in StandinDir is read into memory and only the copy is changed; the file there
    // is left as it was.
    pe::Image image = pe::Image::FromFile(StandinDir() + "\\kevra.dll");
    // Returns false when the name is not in the export table or the write fails.
    return image.RemoveExportName(std::string(missing)) && WriteFileBytes(dir + "\\kevra.dll", image.Bytes());
}

// The value "driver" a case writes: its bytes, type and registry view.
struct Value {
    std::string bytes;  // empty: no value, the key is deleted in both views
    // This is passed to SetDriverValue. When view64 is set it is not used, since SetDriverValue64
    // writes REG_SZ.
    DWORD type = REG_SZ;
    bool view64 = false;  // written where only 64-bit programs see it
};
// The terminating NUL is appended so the stored byte count includes it. Folder("") is a single
// NUL, which is not empty bytes and so is still written, unlike `none`.
Value Folder(const std::string& dir) { return {dir + std::string(1, '\0')}; }

void Situations() {
    // Used as the child's current folder in every case, and as the PATH folder in cases that must
    // find nothing by plain name.
    const std::string empty = ScratchDir("diag-empty");
    const std::string standin = StandinDir();
    const std::string standinDll = standin + "\\kevra.dll";
    const std::string x64 = ExeDir() + "\\diag-x64";
    const std::string needsPart = ExeDir() + "\\diag-needs-part";
    // The first and last rows of kEntryList are taken, so a missing entry is tried at both ends of
    // the table.
    const std::string_view first = kevra::kEntryList.front().entry;
    const std::string_view last = kevra::kEntryList.back().entry;
    const std::string withoutFirst = ScratchDir("diag-without-first");
    const std::string withoutLast = ScratchDir("diag-without-last");
    OK(WriteVariant(withoutFirst, first) && WriteVariant(withoutLast, last), "variants without %.*s and %.*s written",
       static_cast<int>(first.size()), first.data(), static_cast<int>(last.size()), last.data());
    OK(FileExists(x64 + "\\kevra.dll") && FileExists(needsPart + "\\kevra.dll"),
       "fixtures built: %s and %s hold kevra.dll", x64.c_str(), needsPart.c_str());

    // Nothing but what a case puts there may be found: not beside kevradiag.exe, not in the current folder.
    OK(!FileExists(BuildDir() + "\\bin\\kevra.dll"), "no kevra.dll beside kevradiag.exe in %s\\bin", BuildDir().c_str());
    OK(!FileExists(empty + "\\kevra.dll"), "no kevra.dll in the child's current folder %s", empty.c_str());

    // `none` has empty bytes, so the key stays deleted in both views for that case.
    const Value none;
    const std::string all = "all " + std::to_string(kevra::kEntryCount) + " present";
    const std::string lacksOne = "lacks 1 of " + std::to_string(kevra::kEntryCount);
    const std::string testDouble = "test double: this is the recording stand-in";
    // This is the start of the registry command the output suggests; each case appends a folder or
    // the placeholder.
    const std::string setValue = "reg add \"HKLM\\SOFTWARE\\Vantreck\\WTConfig\" /v driver /t REG_SZ /d ";
    struct Case {
        const char* what;
        std::string pathDir;  // put in front of PATH
        Value value;
        // In these cases, 0 is expected when a library would be bound, 1 when one is refused for a
        // missing entry, and 2 when none is found.
        DWORD exitCode;
        std::vector<std::string> shown;     // texts the output holds (case aside)
        // Compared for equality with ListedEntries, so an empty set means no output line may be an
        // entry name.
        std::set<std::string> listed;       // the entries listed as missing
        std::vector<std::string> notShown;  // texts it must not hold
    };
    const std::vector<Case> cases = {
        {"the stand-in by plain name", standin, none, 0,
         {all, "key:     missing", "the last KEVRA_initialize returned 1: the driver is bound.", "   Bound: " + standinDll + " in this process",
          "Verdict: the adapter would bind " + standinDll + "\n", testDouble,
          "Warning: that is the test double, which drives no pad",
          "Next: to use a pad, remove " + standinDll + " and install the pad's driver"},
         {}, {}},
        {"plain name lacks the first entry, a complete one in the registry", withoutFirst, Folder(standin), 1,
         {lacksOne, "path:    " + standinDll,
          "3. What KEVRA_initialize reports here (KEVRAD2C_GetInitializeReport)\n   kevrad2c " KEVRAD2C_VERSION
          " (32-bit): the last KEVRA_initialize returned 0: no driver bound.\n   Load 1: the plain name \"kevra.dll\": loaded " +
              withoutFirst + "\\kevra.dll, refused: it lacks 1 of 123 entries (" + std::string(first) + ")",
          "Verdict: refused: " + withoutFirst + "\\kevra.dll lacks 1 entry;",
          "the registry's library is not tried",
          "Next: replace " + withoutFirst + "\\kevra.dll with a driver release that exports all 123 entries, or remove it"},
         {std::string(first)}, {}},
        {"plain name lacks the last entry", withoutLast, none, 1,
         {"Verdict: refused: " + withoutLast + "\\kevra.dll lacks 1 entry;"}, {std::string(last)}, {}},
        {"nothing anywhere", empty, none, 2,
         {"loads:   no (error 126", "key:     missing",
          "   Load 1: the plain name \"kevra.dll\": not loaded, error 126",
          "   Registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantreck\\WTConfig value \"driver\", 32-bit view: key not opened, error 2",
          "   Reconstructed now (not seen by KEVRA_initialize): no kevra.dll in the program's folder ",
          "Verdict: no driver library found",
          "Next: put the driver's 32-bit kevra.dll beside the host program, or set the registry value with: " +
              setValue + "\"<folder of kevra.dll>\" /reg:32 /f."},
         {}, {"file:", "needs:", "64-bit view"}},
        {"plain name finds a 64-bit DLL", x64, none, 2,
         {"file:    " + x64 + "\\kevra.dll", "version: 4.3.2.1", "loads:   no (error 193",
          "found, but it is a 64-bit x86-64 DLL (machine 0x8664)", "Verdict: no driver library found",
          "Next: install the 32-bit (x86) kevra.dll of the driver in place of " + x64 + "\\kevra.dll"},
         {}, {}},
        {"plain name finds a 64-bit DLL, the registry the stand-in's folder", x64, Folder(standin), 0,
         {"64-bit x86-64 DLL", "path:    " + standinDll, "Verdict: the adapter would bind " + standinDll + "\n"}, {}, {}},
        {"plain name finds a DLL that needs a missing one", needsPart, none, 2,
         {"file:    " + needsPart + "\\kevra.dll", "version: 4.3.2.1", "loads:   no (error 126",
          "needs:   kevrapart.dll, which cannot be found", "Verdict: no driver library found",
          "Next: make kevrapart.dll (which " + needsPart + "\\kevra.dll needs) findable"},
         {}, {"needs:   kernel32", "needs:   msvcrt"}},
        {"plain name fails, the registry names the stand-in's folder", empty, Folder(standin), 0,
         {"value:   \"" + standin + "\"", "path:    " + standinDll, all,
          "Verdict: the adapter would bind " + standinDll + "\n", testDouble},
         {}, {"type:"}},
        {"plain name fails, the registry's library lacks an entry", empty, Folder(withoutLast), 1,
         {"path:    " + withoutLast + "\\kevra.dll", "Verdict: refused: " + withoutLast + "\\kevra.dll lacks 1 entry;"},
         {std::string(last)}, {"or remove it"}},
        {"registry folder without the library", empty, Folder(empty), 2,
         {"path:    " + empty + "\\kevra.dll", "Verdict: no driver library found"}, {}, {}},
        {"registry directory of 250 characters: no room for the file name", empty, Folder(std::string(250, 'd')), 2,
         {"too long: 250 characters, at most 249", "Verdict: no driver library found",
          "Next: move the driver to a folder whose path has at most 249 characters"},
         {}, {}},
        {"the value only in the 64-bit view", empty, {standin + std::string(1, '\0'), REG_SZ, true}, 2,
         {"key:     missing", "64-bit view: holds \"" + standin + "\" (REG_SZ), but 32-bit programs",
          "Next: write the value in the 32-bit view of the registry, where the adapter reads it: " + setValue + "\"" +
              standin + "\" /reg:32 /f."},
         {}, {"path:"}},
        {"the value names the file, not its folder", empty, Folder(standinDll), 2,
         {"names the file: the value must name the folder that holds kevra.dll",
          "path:    " + standinDll + "\\kevra.dll", "Next: set the registry value with: " + setValue + "\"" + standin + "\""},
         {}, {}},
        {"an empty value", empty, Folder(""), 2,
         {"value:   \"\"", "empty:   the adapter looks for \\kevra.dll at the root of the current drive",
          "Next: set the registry value with: " + setValue + "\"<folder of kevra.dll>\""},
         {}, {"names the file"}},
        {"a value of an unexpected type that still names the folder", empty, {standin + std::string(1, '\0'), REG_BINARY}, 0,
         {"type:    REG_BINARY, unexpected", "Verdict: the adapter would bind " + standinDll + "\n",
          "Next: write the value as REG_SZ"},
         {}, {}},
    };
    const std::string adapter = "adapter: " + BuildDir() + "\\bin\\kevrad2c.dll, file version " +
                                std::to_string(KEVRAD2C_VERSION_MAJOR) + "." + std::to_string(KEVRAD2C_VERSION_MINOR) +
                                "." + std::to_string(KEVRAD2C_VERSION_PATCH) + ".0\n";
    for (const Case& c : cases) {
        // The value is cleared before each write and again right after the run. This scopes it to
        // one case, even when a later check of that case fails.
        DeleteBothViews();
        // Only empty bytes skip the write; Folder("") still writes an empty string.
        if (!c.value.bytes.empty())
            OK(c.value.view64 ? SetDriverValue64(c.value.bytes) : SetDriverValue(c.value.bytes, c.value.type),
               "%s: registry value written", c.what);
        // No arguments are given, the case's folder goes first on PATH, and the empty scratch
        // folder is the current folder.
        const Run run = RunDiag("", c.pathDir, empty);
        DeleteBothViews();
        // The other checks are skipped when the child did not start, since all of them would fail
        // on empty output.
        if (!OK(run.started, "%s: kevradiag.exe starts from %s", c.what, DiagPath().c_str())) continue;
        OK(run.exitCode == c.exitCode, "%s: exit code %lu, expected %lu\n%s", c.what, run.exitCode, c.exitCode,
           run.output.c_str());
        // The header and the adapter's path and version must appear whatever the verdict.
        OK(Contains(run.output, "kevradiag of kevrad2c " KEVRAD2C_VERSION "\n") && Contains(run.output, adapter),
           "%s: the adapter's version is shown (%s)\n%s", c.what, adapter.c_str(), run.output.c_str());
        OK(EndsWithNextStep(run.output), "%s: the verdict ends with a \"Next: ...\" line\n%s", c.what,
           run.output.c_str());
        for (const std::string& text : c.shown)
            OK(Contains(run.output, text), "%s: output shows \"%s\"\n%s", c.what, text.c_str(), run.output.c_str());
        for (const std::string& text : c.notShown)
            OK(!Contains(run.output, text), "%s: output does not show \"%s\"\n%s", c.what, text.c_str(),
               run.output.c_str());
        // Set equality fails on any extra name as well as any missing one.
        OK(ListedEntries(run.output) == c.listed, "%s: the missing entries listed are exactly %zu expected\n%s", c.what,
           c.listed.size(), run.output.c_str());
    }
}

// The VERSIONINFO resource of the built files, read back as Windows shows it
// in the file's properties and as installers compare it.
void VersionResources() {
    // For example, 2.5.7 must give 2005007.
    OK(KEVRAD2C_VERSION_NUMBER ==
           KEVRAD2C_VERSION_MAJOR * 1000000 + KEVRAD2C_VERSION_MINOR * 1000 + KEVRAD2C_VERSION_PATCH,
       "KEVRAD2C_VERSION_NUMBER %d agrees with MAJOR.MINOR.PATCH", KEVRAD2C_VERSION_NUMBER);
    const std::string dotted = std::to_string(KEVRAD2C_VERSION_MAJOR) + "." + std::to_string(KEVRAD2C_VERSION_MINOR) +
                               "." + std::to_string(KEVRAD2C_VERSION_PATCH);
    OK(dotted == KEVRAD2C_VERSION, "KEVRAD2C_VERSION \"%s\" agrees with MAJOR.MINOR.PATCH %s", KEVRAD2C_VERSION,
       dotted.c_str());
    struct File {
        const char* folder;
        const char* name;
        const char* internalName;
        DWORD type;
    } const files[] = {{"bin", "kevrad2c.dll", "kevrad2c", VFT_DLL},
                       {"bin", "kevradiag.exe", "kevradiag", VFT_APP},
                       {"helper", "kevrad2c-helper32.exe", "kevrad2c-helper32", VFT_APP}};
    // The fixed block packs two 16-bit parts into each DWORD. For example, 2.5.7 gives MS
    // 0x00020005 and LS 0x00070000, with the fourth part 0.
    const DWORD versionMS = static_cast<DWORD>(KEVRAD2C_VERSION_MAJOR << 16 | KEVRAD2C_VERSION_MINOR);
    const DWORD versionLS = static_cast<DWORD>(KEVRAD2C_VERSION_PATCH << 16);
    for (const File& f : files) {
        const std::string path = BuildDir() + "\\" + f.folder + "\\" + f.name;
        DWORD ignored = 0;
        // A size of 0 on failure gives an empty vector, which is checked before it is used.
        // `ignored` only receives the handle output the call requires.
        std::vector<unsigned char> data(GetFileVersionInfoSizeA(path.c_str(), &ignored));
        if (!OK(!data.empty() && GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()),
                "%s: has a version resource", f.name))
            continue;
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The "\\" query returns the VS_FIXEDFILEINFO block, and the length check makes sure it is
        // whole before fields are read.
        if (OK(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed,
               "%s: fixed version part", f.name)) {
            OK(fixed->dwFileVersionMS == versionMS && fixed->dwFileVersionLS == versionLS &&
                   fixed->dwProductVersionMS == versionMS && fixed->dwProductVersionLS == versionLS,
               "%s: file and product version %lu.%lu.%lu.%lu / %lu.%lu.%lu.%lu, expected %s.0", f.name,
               HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
               LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
               HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS), KEVRAD2C_VERSION);
            OK(fixed->dwFileType == f.type, "%s: file type %lu, expected %lu", f.name, fixed->dwFileType, f.type);
        }
        // An empty expected text means any non-empty value passes.
        const std::pair<const char*, std::string> strings[] = {
            {"FileVersion", KEVRAD2C_VERSION},
            {"ProductVersion", KEVRAD2C_VERSION},
            {"ProductName", "kevrad2c"},
            {"OriginalFilename", f.name},
            {"InternalName", f.internalName},
            {"LegalCopyright", "Copyright (c) the kevrad2c authors"},
            {"FileDescription", ""},  // any text but an empty one
        };
        // The values are printed on one line per file whether or not they match, so a failure can
        // be read from the log.
        std::printf("%s:", f.name);
        for (const auto& [key, expected] : strings) {
            // Only this one string table is queried, so a string kept under another language block
            // counts as missing.
            const std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
            char* text = nullptr;
            UINT n = 0;
            // A zero-length result counts as not found and is shown as "".
            const bool found = VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&text), &n) && n > 0;
            // `text` points into `data`, so it is copied while the buffer still lives.
            const std::string value = found ? std::string(text) : std::string();
            std::printf(" %s=\"%s\"", key, value.c_str());
            OK(expected.empty() ? !value.empty() : value == expected, "%s: %s is \"%s\", expected \"%s\"", f.name, key,
               value.c_str(), expected.empty() ? "(any text)" : expected.c_str());
        }
        std::printf("\n");
    }
}

// Both runs use the empty scratch folder for PATH and the current folder, so finding nothing
// cannot be blamed on a library being present.
void HelpAndWrongArguments() {
    const std::string empty = ScratchDir("diag-empty");
    const Run help = RunDiag("--help", empty, empty);
    OK(help.started && help.exitCode == 0, "--help: exit code %lu, expected 0", help.exitCode);
    // The absence of "Verdict" shows that --help ends before any search.
    OK(Contains(help.output, "Exit code: 0") && !Contains(help.output, "Verdict"),
       "--help: explains the exit codes and searches nothing\n%s", help.output.c_str());
    const Run wrong = RunDiag("--frobnicate", empty, empty);
    // An unknown argument must end with exit code 3, distinct from the codes the search cases
    // give.
    OK(wrong.started && wrong.exitCode == 3, "unknown argument: exit code %lu, expected 3", wrong.exitCode);
    OK(Contains(wrong.output, "unknown argument \"--frobnicate\"") && !Contains(wrong.output, "Verdict"),
       "unknown argument: named, nothing searched\n%s", wrong.output.c_str());
}

}  // namespace

int main() {
    Begin();
    // A value left by an interrupted earlier run is removed before anything is checked.
    DeleteBothViews();
    VersionResources();
    Situations();
    HelpAndWrongArguments();
    // The registry value is removed again at the end, so the machine is left without it.
    DeleteBothViews();
    // check::Summary's result becomes the process exit code.
    return check::Summary("diag_tests");
}
