// The header names, in each function's comment, the driver entry that the
// function calls ("[...; entry Name]"). Read natively: every declared KEVRA_
// function with a row in the entry list names that row's entry, in its exact
// case; the two lifecycle functions and the adapter's own four name none.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "binding/entry_list.h"
#include "common/check.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: entry_names <kevrad2c.h>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();

    std::map<std::string, std::string> named;  // export -> the entry its comment names
    std::size_t declarations = 0;
    for (std::size_t at = header.find("\nKEVRA_API "); at != std::string::npos; at = header.find("\nKEVRA_API ", at + 1)) {
        const std::size_t nameStart = header.find(" KEVRA_CALL ", at) + 12;
        const std::string name = header.substr(nameStart, header.find('(', nameStart) - nameStart);
        ++declarations;
        // The comment that ends on the line before the declaration.
        const std::size_t commentEnd = header.rfind("*/", at);
        const std::size_t commentStart = header.rfind("/*", commentEnd);
        const std::size_t tag = header.rfind("; entry ", commentEnd);
        if (header.find('\n', commentEnd) != at || tag == std::string::npos || tag < commentStart) continue;
        named[name] = header.substr(tag + 8, header.find(']', tag) - tag - 8);
    }
    OK(declarations == 133, "the header declares %zu functions, expected 133", declarations);
    // The adapter's own functions are declared, and name no entry.
    for (std::string_view own : kevra::kAdapterFunctions) {
        const std::string name(own);
        OK(header.find(" KEVRA_CALL " + name + "(") != std::string::npos && named.count(name) == 0,
           "%s: declared, naming no entry", name.c_str());
    }
    for (const kevra::EntryRow& row : kevra::kEntryList) {
        const std::string exportName(row.exportName), entry(row.entry);
        const auto found = named.find(exportName);
        OK(found != named.end() && found->second == entry, "%s: the header names entry \"%s\", expected \"%s\"",
           exportName.c_str(), found == named.end() ? "(none)" : found->second.c_str(), entry.c_str());
    }
    OK(named.size() == kevra::kEntryCount, "%zu functions name an entry, expected %zu (all but initialize and uninitialize)",
       named.size(), kevra::kEntryCount);
    return check::Summary("header_entry_names");
}
