// The entry list against the facts stated about it family by family, the
// module definition file against the list, and, when a built adapter is given,
// its export table read back from the file.
//   table_tests <kevrad2c.def> [kevrad2c.dll]
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "binding/entry_list.h"
#include "common/check.h"
#include "common/pe_file.h"

using namespace kevra;

namespace {

// Turns a string_view into a std::string, so it can be used as a map key and passed to %s through
// c_str().
std::string Str(std::string_view s) { return std::string(s); }

// Counts each family's rows in kEntryList and how many of them return Bool or Int32. For
// connection that must be 25 rows: 9 Bool, 3 Int32, and 13 with some other result.
void TestFamilies() {
    struct Expected {
        Family family;
        const char* name;
        int exports, bools, int32s;
    } families[] = {
        {Family::CONNECTION, "connection", 25, 9, 3}, {Family::CAPTURE, "capture", 21, 5, 5},
        {Family::EVENTS, "events", 8, 0, 0},          {Family::DISPLAY, "display", 17, 1, 6},
        {Family::SECURITY, "security", 8, 2, 5},      {Family::SETTINGS, "settings", 14, 0, 7},
        {Family::SCRIPTS, "scripts", 9, 9, 0},        {Family::OBJECTS, "objects", 20, 17, 2},
        {Family::LIFECYCLE, "lifecycle", 1, 0, 0},
    };
    for (const Expected& f : families) {
        int exports = 0, bools = 0, int32s = 0;
        // Rows of other families are skipped. Each bool comparison adds 0 or 1.
        for (const EntryRow& r : kEntryList) {
            if (r.family != f.family) continue;
            ++exports;
            bools += r.result == Result::Bool;
            int32s += r.result == Result::Int32;
        }
        OK(exports == f.exports && bools == f.bools && int32s == f.int32s,
           "%s: %d exports (%d bool, %d int32), expected %d (%d, %d)", f.name, exports, bools, int32s, f.exports,
           f.bools, f.int32s);
    }
}

// Each export name is "KEVRA_" followed by the entry name, or by the entry name with its first
// letter lowered. Exactly 20 rows take the lowered form.
void TestNames() {
    int caseChanged = 0;
    for (const EntryRow& r : kEntryList) {
        // substr(6) drops the six-character prefix, so "KEVRA_initialize" leaves "initialize".
        const std::string_view tail = r.exportName.substr(6);
        OK(r.exportName.substr(0, 6) == "KEVRA_", "%s: prefix", Str(r.exportName).c_str());
        if (tail == r.entry) continue;
        // Lowered means the same length, the same characters after the first, and a first letter
        // that is the lower-case form of the entry's upper-case one. For example, entry "Foo"
        // gives tail "foo".
        const bool lowered = tail.size() == r.entry.size() && tail.substr(1) == r.entry.substr(1) &&
                             tail[0] >= 'a' && tail[0] <= 'z' && r.entry[0] == tail[0] - 'a' + 'A';
        OK(lowered, "%s: differs from entry %s other than by a lower-case first letter", Str(r.exportName).c_str(),
           Str(r.entry).c_str());
        caseChanged += lowered;
    }
    OK(caseChanged == 20, "%d exports lower the entry's first letter, expected 20", caseChanged);
    // The two names differ by one inner letter, and they must map to different positions.
    OK(EntryPosition("isPadAvailable") != EntryPosition("isPadavAvailable"), "isPadAvailable and isPadavAvailable are two entries");
}

// withoutDriver must be -1 for the eight listed exports and 0 for every other row. Only membership
// in the map counts; its values are unused.
void TestWithoutDriverValues() {
    const std::map<std::string, int> minusOne = {
        {"KEVRA_DownloadPromoImage", 1},         {"KEVRA_UploadPromoImage", 1},
        {"KEVRA_RemovePromoImage", 1},           {"KEVRA_SignPadResetConfiguration", 1},
        {"KEVRA_SetConfigurationVariable", 1},   {"KEVRA_GetConfigurationVariable", 1},
        {"KEVRA_SetConfigurationVariableString", 1}, {"KEVRA_GetConfigurationVariableString", 1},
    };
    for (const EntryRow& r : kEntryList) {
        const int expected = minusOne.count(Str(r.exportName)) ? -1 : 0;
        OK(r.withoutDriver == expected, "%s: without driver %d, expected %d", Str(r.exportName).c_str(), r.withoutDriver,
           expected);
    }
}

// The LIBRARY line gives the library name. Each line whose first word starts with KEVRA and whose
// second word is @n maps that export to ordinal n.
void TestDefFile(const char* path) {
    std::ifstream in(path);
    OK(in.good(), "module definition file %s readable", path);
    std::string line, library;
    std::map<std::string, unsigned> ordinals;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        // Only the first two words of a line are read. A blank line leaves both empty and matches
        // neither branch.
        words >> first >> second;
        if (first == "LIBRARY") library = second;
        else if (first.rfind("KEVRA", 0) == 0 && second.size() > 1 && second[0] == '@')
            ordinals[first] = static_cast<unsigned>(std::stoul(second.substr(1)));
    }
    OK(library == "kevrad2c.dll", "LIBRARY %s", library.c_str());
    // A repeated name would overwrite its earlier ordinal and shrink the map, so the size check
    // also catches duplicates.
    OK(ordinals.size() == kLibraryExportCount, ".def lists %zu exports, expected %zu", ordinals.size(), kLibraryExportCount);
    // Ordinals are 1-based: the name at index 0 of kLibraryExportsByOrdinal must appear as @1.
    for (std::size_t i = 0; i < kLibraryExportsByOrdinal.size(); ++i) {
        const std::string name = Str(kLibraryExportsByOrdinal[i]);
        // ordinals[name] is read only after count() confirms the name. A missing name therefore
        // reports ordinal 0 instead of adding an entry.
        OK(ordinals.count(name) && ordinals[name] == i + 1, ".def: %s @%u, expected @%zu (regenerate with print_def)",
           name.c_str(), ordinals.count(name) ? ordinals[name] : 0u, i + 1);
    }
}

// The built DLL's export table must show the same module name, kLibraryExportCount names and
// functions, and each name at the ordinal given by its index.
void TestBuiltExports(const char* path) {
    const pe::Image image = pe::Image::FromFile(path);
    const pe::ExportTable& table = image.Exports();
    OK(table.valid, "%s has an export table", path);
    OK(table.moduleName == "kevrad2c.dll", "module name %s", table.moduleName.c_str());
    OK(table.named.size() == kLibraryExportCount && table.functionCount == kLibraryExportCount,
       "%zu names, %u functions, expected %zu", table.named.size(), table.functionCount, kLibraryExportCount);
    std::map<std::string, std::uint32_t> built;
    // Indexed by name, so each expected export can be looked up with the ordinal the file reports
    // for it.
    for (const pe::Export& e : table.named) built[e.name] = e.ordinal;
    for (std::size_t i = 0; i < kLibraryExportsByOrdinal.size(); ++i) {
        const std::string name = Str(kLibraryExportsByOrdinal[i]);
        OK(built.count(name) && built[name] == i + 1, "built DLL: %s ordinal %u, expected %zu", name.c_str(),
           built.count(name) ? built[name] : 0u, i + 1);
    }
}

}  // namespace

// The table checks always run. The .def check needs the first argument and the DLL check the
// second, so a DLL is checked only when a .def path precedes it.
int main(int argc, char** argv) {
    TestFamilies();
    TestNames();
    TestWithoutDriverValues();
    if (argc > 1) TestDefFile(argv[1]);
    if (argc > 2) TestBuiltExports(argv[2]);
    return check::Summary("table_tests");
}
