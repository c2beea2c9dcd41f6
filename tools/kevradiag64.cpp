// kevradiag.exe for 64-bit hosts: tells whether the 64-bit kevrad2c.dll
// beside it can serve calls. It checks the helper kevrad2c-helper32.exe
// (found, a 32-bit x86 program), starts it as KEVRA_initialize does, and
// reports whether the helper bound a driver, which file, and its version,
// with the same report a host gets from KEVRAD2C_GetInitializeReport and the
// registry value in both views (32-bit and 64-bit). It
// is built with the 64-bit exports themselves, so it takes the very same
// steps, with its own folder as the host program's. The verdict ends with
// "Next:" lines saying what to do.
//
// Exit code: 0 the helper bound a driver, 2 the helper runs but binds no
// driver, 4 the helper did not start, 3 a wrong command line. Paths are
// printed whole, whatever characters their folder names hold.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binding/address_families.h"
#include "binding/entry_list.h"
#include "binding/initialize_report.h"
#include "diag_files.h"
#include "kevrad2c.h"
#include "remote/session.h"

namespace {

using kevra::remote::StartFailure;
using kevra::remote::StartReport;

// The exit codes main returns. kUsage is only for a command line that holds any argument other
// than --help or -h. Verdict picks one of the other three from the start report and from
// KEVRA_initialize's result.
constexpr int kBound = 0;
constexpr int kNoDriver = 2;
constexpr int kUsage = 3;
constexpr int kNotStarted = 4;

// Help that was asked for goes to stdout and exits 0. Any other argument sends the usage to stderr
// and exits kUsage, so a wrong command line leaves stdout empty.
void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: kevradiag [--help]\n"
                 "\n"
                 "The 64-bit kevrad2c.dll serves every call through kevrad2c-helper32.exe, a\n"
                 "32-bit program beside it, which binds the 32-bit driver kevra.dll. This tool\n"
                 "starts the helper as KEVRA_initialize does and reports:\n"
                 "  - its own version and that of kevrad2c.dll beside it;\n"
                 "  - whether the helper is found beside this program and is a 32-bit x86 program;\n"
                 "  - whether it started, and why not;\n"
                 "  - whether it bound a driver, which file, and the file's version;\n"
                 "  - what does not cross from a 64-bit process (handlers), and how host memory\n"
                 "    reaches the driver: shared blocks, family by family.\n"
                 "The helper looks for kevra.dll as a 32-bit host in the host's place would:\n"
                 "the helper's folder, the host program's folder, the system folders, the\n"
                 "current folder, PATH, then the registry value\n"
                 "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantreck\\WTConfig\\driver in the 32-bit view.\n"
                 "Run it beside the host program, from the host's working folder.\n"
                 "\n"
                 "Exit code: 0 the helper bound a driver, 2 the helper runs but binds no driver,\n"
                 "4 the helper did not start, 3 a wrong command line.\n");
}

// The folder of this program, which the helper searches as the host program's folder.
std::string ProgramFolder() {
    // GetModuleFileNameW returns MAX_PATH when it had to cut the path, so n >= MAX_PATH counts as
    // a failure and the folder comes back empty rather than cut. For C:\host\kevradiag.exe the
    // result is C:\host, with no trailing backslash, and ReportVersions joins it with
    // "\\kevrad2c.dll".
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return "";
    const std::string s = kevradiag::Utf8(std::wstring(path, n));
    // With no backslash in the path, find_last_of gives npos and substr keeps the whole text.
    return s.substr(0, s.find_last_of('\\'));
}

// An empty result from FileVersion is printed as a phrase instead, so a version line never ends
// blank.
std::string VersionText(const std::string& file) {
    const std::string v = kevradiag::FileVersion(file);
    return v.empty() ? "none recorded in the file" : v;
}

// text starts as an empty string and n is the count FormatMessageA wrote, 0 when it has no message
// for the code. An unknown code therefore gives an empty text rather than stray bytes. Language 0
// lets the system choose the message's language.
std::string SystemMessage(DWORD error) {
    char text[512] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text, nullptr);
    // Trailing line breaks, spaces and periods are cut so the message fits inside the parentheses
    // ReportHelper prints: "Text.\r\n" becomes "Text".
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

// Only checks that a file named kevrad2c.dll exists in the folder, not that it loads. The version
// it prints is read through VersionText.
void ReportVersions(const std::string& folder) {
    kevradiag::Print("kevradiag (64-bit) of kevrad2c %s\n", KEVRAD2C_VERSION);
    const std::string adapter = folder + "\\kevrad2c.dll";
    if (GetFileAttributesW(kevradiag::Wide(adapter).c_str()) == INVALID_FILE_ATTRIBUTES)
        kevradiag::Print("adapter: no kevrad2c.dll beside this program (%s)\n", folder.c_str());
    else
        kevradiag::Print("adapter: %s, file version %s\n", adapter.c_str(), VersionText(adapter).c_str());
    // The blank line closes the version block before the helper's lines.
    kevradiag::Print("host folder, searched first for kevra.dll: %s\n\n", folder.c_str());
}

// What a 64-bit host cannot pass, and how it passes memory: printed whatever the verdict.
void ReportLimits() {
    // Printed whatever the verdict, after the account. The first list holds every entry-list row
    // of the EVENTS family, with the names side by side on one line.
    kevradiag::Print("In a 64-bit process:\n");
    kevradiag::Print("- handler registration does nothing (a 32-bit driver cannot call a 64-bit function):\n ");
    // exportName is a string_view, which need not end in a NUL, so its length goes to %.*s.
    for (const kevra::EntryRow& row : kevra::kEntryList)
        if (row.family == kevra::Family::EVENTS)
            kevradiag::Print(" %.*s", static_cast<int>(row.exportName.size()), row.exportName.data());
    kevradiag::Print("\n  Poll KEVRA_framesAvailable/KEVRA_getFrame instead.\n");
    kevradiag::Print("- where the driver takes an int32_t as an address of host memory, the address of a host\n"
                     "  buffer means nothing in the helper: pass the driver address of a shared block\n"
                     "  (KEVRAD2C_AllocShared) instead, and read results the driver hands back as addresses\n"
                     "  with KEVRAD2C_ReadDriverMemory or KEVRAD2C_ReadDriverText. By family, the driver may\n"
                     "  take these int32_t parameters so:\n");
    // Each family name is padded to nine columns so the "where" texts line up; both parts are
    // string_views printed by length.
    for (const kevra::AddressFamily& f : kevra::kAddressFamilies)
        kevradiag::Print("    %-9.*s %.*s\n", static_cast<int>(f.name.size()), f.name.data(), static_cast<int>(f.where.size()),
                         f.where.data());
    kevradiag::Print("  Numbers, flags, handles the driver gave, texts and records cross whole.\n\n");
}

// helper and driver: the report's paths, as printed.
int Verdict(const StartReport& r, int32_t bound, const std::string& folder, const std::string& helper,
            const std::string& driver) {
    // The verdict line is printed first and the collected steps afterwards, one "Next:" line each.
    // code stays kBound unless a failure branch changes it, so the test-double branch still exits
    // 0.
    std::vector<std::string> next;
    int code = kBound;
    // A start failure is tested before bound: a helper that did not start binds nothing, and the
    // reason it failed is the useful part.
    if (r.kind != StartFailure::kNone) {
        kevradiag::Print("Verdict: the helper did not start (%s); KEVRA_initialize returns 0 and every function answers"
                    " its value without a driver.\n",
                    r.failure);
        // Each kind of failure chooses its own advice; kNotStarted and kNoChannel share theirs,
        // and so do kSetup and kNone.
        switch (r.kind) {
        case StartFailure::kMissing:
            next.push_back("copy kevrad2c-helper32.exe from the 64-bit kit's bin/ beside kevrad2c.dll (" + folder +
                           "); the two always travel together");
            break;
        case StartFailure::kNotX86:
            next.push_back("replace " + helper +
                           " with the kevrad2c-helper32.exe of the 64-bit kit, of the same version as kevrad2c.dll: "
                           "it must be the 32-bit x86 program");
            break;
        case StartFailure::kNotStarted:
        case StartFailure::kNoChannel:
            next.push_back("the helper may be blocked: allow " + helper +
                           " to run (application control, antivirus), and check that 32-bit programs can run here");
            next.push_back("then run this kevradiag again");
            break;
        // kNone cannot arrive here, since the outer test excluded it; it shares kSetup's advice so
        // the switch names it too.
        case StartFailure::kSetup:
        case StartFailure::kNone:
            next.push_back("move the host program and kevrad2c.dll to a folder with a shorter path, and retry");
            break;
        }
        code = kNotStarted;
    } else if (bound != 1) {
        kevradiag::Print("Verdict: the helper runs but binds no driver; KEVRA_initialize returns 0.\n");
        next.push_back("read the report above: it gives each load the helper tried with the loader's error, the "
                       "registry value in both views, and where a search would find kevra.dll");
        next.push_back("or check by hand: a 32-bit kevra.dll in " + folder +
                       ", the system folders, the current folder or PATH, or the registry value "
                       "HKLM\\SOFTWARE\\WOW6432Node\\Vantreck\\WTConfig\\driver naming the folder that holds it");
        code = kNoDriver;
    } else if (kevradiag::FileNamesStandinHook(driver)) {
        kevradiag::Print("Verdict: the helper bound %s; KEVRA_initialize returns 1.\n", driver.c_str());
        kevradiag::Print("Warning: that is the test double, which drives no pad.\n");
        next.push_back("to use a pad, remove " + driver +
                       " and install the pad's driver; keep it only for tests");
    } else {
        kevradiag::Print("Verdict: the helper bound %s; KEVRA_initialize returns 1.\n", driver.c_str());
        next.push_back("nothing to fix here; if your host still gets 0, copy this kevradiag.exe, kevrad2c.dll and "
                       "kevrad2c-helper32.exe beside it and run kevradiag from the host's working folder");
    }
    // Steps are printed after the verdict with a "Next:" prefix and a closing period, so the step
    // texts above end without one.
    for (const std::string& step : next) kevradiag::Print("Next: %s.\n", step.c_str());
    return code;
}

// Whether the helper was found, started and bound a driver.
void ReportHelper(const StartReport& r, int32_t bound, const std::string& driver) {
    // Prints the found, started and bound lines. The default branch serves every kind not listed,
    // among them kNotStarted, kNoChannel and kSetup, and prints the failure text from the report.
    switch (r.kind) {
    case StartFailure::kNone:
        kevradiag::Print("   found:   yes, a 32-bit x86 program\n   started: yes\n");
        // Only here, with the helper started and KEVRA_initialize returning 1, is the driver's
        // path printed and its version read.
        if (bound == 1)
            kevradiag::Print("   bound the driver: %s\n   driver version: %s\n", driver.c_str(), VersionText(driver).c_str());
        else
            kevradiag::Print("   KEVRA_initialize in the helper returned 0: no driver bound\n");
        break;
    case StartFailure::kMissing: kevradiag::Print("   found:   no\n"); break;
    case StartFailure::kNotX86: kevradiag::Print("   found:   yes, but not a 32-bit x86 program\n"); break;
    default:
        kevradiag::Print("   found:   yes, a 32-bit x86 program\n   started: no: %s", r.failure);
        // A nonzero system error code is added with its message, as " (error 2: <message>)"; a
        // zero code adds nothing.
        if (r.error != 0) kevradiag::Print(" (error %lu: %s)", r.error, SystemMessage(r.error).c_str());
        kevradiag::Print("\n");
        break;
    }
}

// The report a host gets from KEVRAD2C_GetInitializeReport after the
// KEVRA_initialize above, then the registry value in both views.
void ReportAccount() {
    // Must run after KEVRA_initialize in main, since the report describes the last initialize.
    kevradiag::Print("What KEVRA_initialize reports (KEVRAD2C_GetInitializeReport):\n");
    // The first call, with a null buffer and size 0, gives the report's length. A string of that
    // length plus one leaves room for the NUL, and the second call's result sets the string's
    // final length, so the NUL is dropped again.
    std::string text(static_cast<std::size_t>(KEVRAD2C_GetInitializeReport(nullptr, 0)) + 1, '\0');
    text.resize(static_cast<std::size_t>(KEVRAD2C_GetInitializeReport(text.data(), static_cast<int32_t>(text.size()))));
    // The registry lines are written into a fixed 4096-byte array through kevra::report::Text and
    // appended as a C string, so they end at the first NUL in the array.
    char views[4096];
    kevra::report::Text out(views, sizeof views);
    kevra::report::AddRegistryViews(out);
    text += views;
    // Splits the combined text at each '\n' and prints the pieces indented by three spaces: "a\nb"
    // prints "   a" and "   b". A text ending in '\n' gives no empty last line, because at then
    // equals the size and the loop stops.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        kevradiag::Print("   %s\n", text.substr(at, stop - at).c_str());
        at = stop + 1;
    }
    kevradiag::Print("\n");
}

}  // namespace

// Order matters here. The versions are printed before KEVRA_initialize and the start report is
// read right after it. KEVRA_uninitialize runs only after the verdict, and only when a driver was
// bound.
int main(int argc, char** argv) {
    // Any argument at all, known or not, ends the run before the helper is started.
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        PrintUsage(help ? stdout : stderr);
        return help ? 0 : kUsage;
    }
    // Buffering is turned off so each line reaches stdout as soon as it is printed.
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string folder = ProgramFolder();
    ReportVersions(folder);
    kevra::remote::Attach(nullptr);
    // bound is 1 only when a driver was bound; ReportHelper, Verdict and the final uninitialize
    // each test it against 1.
    const int32_t bound = KEVRA_initialize();
    // Read right after KEVRA_initialize, so the report describes the start that call made.
    const StartReport& r = kevra::remote::LastStart();
    // Both paths are converted to UTF-8 once and reused by ReportHelper and Verdict.
    const std::string helper = kevradiag::Utf8(r.helperPath), driver = kevradiag::Utf8(r.boundDriver);
    if (helper.empty()) {
        // Its path would not fit: the helper was not looked for.
        kevradiag::Print("helper: kevrad2c-helper32.exe beside kevrad2c.dll, whose path would be longer than %d characters\n",
                         MAX_PATH - 1);
    } else {
        // The helper was looked for, so its path and the found, started and bound lines follow.
        kevradiag::Print("helper: %s\n", helper.c_str());
        ReportHelper(r, bound, driver);
    }
    kevradiag::Print("\n");
    // The account, the limits and the verdict come in this order, so the "Next:" lines end the
    // output.
    ReportAccount();
    ReportLimits();
    const int code = Verdict(r, bound, folder, helper, driver);
    // Only a successful initialize is paired with KEVRA_uninitialize; the exit code computed
    // before is returned unchanged.
    if (bound == 1) KEVRA_uninitialize();
    return code;
}
