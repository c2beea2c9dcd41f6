// Where a Windows test program runs from: its own folder, and the build
// folder above it (which holds bin/ with the adapter).
#pragma once

#include <windows.h>

#include <string>

namespace places {

inline std::string ExeDir() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of('\\'));
}
inline std::string BuildDir() {
    std::string s = ExeDir();
    return s.substr(0, s.find_last_of('\\'));
}

}  // namespace places
