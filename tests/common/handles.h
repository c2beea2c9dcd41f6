// The handles a Windows test program holds, counted from outside the
// system's counters: every handle value up to 0x10000 tried in turn.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace counts {

inline std::size_t Handles() {
    std::size_t n = 0;
    DWORD flags;
    for (std::uintptr_t v = 4; v <= 0x10000; v += 4) n += GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags) != FALSE;
    return n;
}

}  // namespace counts
