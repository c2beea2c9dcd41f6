// Copies from this process's own memory only where it can be read, region by
// region as VirtualQuery describes it: committed, readable, and neither
// no-access nor a guard page. (Reading through ReadProcessMemory on the own
// process, or probing with IsBadReadPtr, is not to be trusted under every
// system layer: the first has been seen to return zeros across a no-access
// page, the second to end an emulated process.)
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kevra::blocks {

// Bytes readable from `address` on, up to `wanted` (0 when none).
inline std::size_t ReadableRun(std::uintptr_t address, std::size_t wanted) noexcept {
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    std::size_t run = 0;
    while (run < wanted) {
        MEMORY_BASIC_INFORMATION info;
        const std::uintptr_t at = address + run;
        if (at < address || VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) break;
        if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0 ||
            (info.Protect & kReadable) == 0)
            break;
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (end <= at) break;  // the region ends at the top of the address space
        const std::size_t here = end - at;
        run += here < wanted - run ? here : wanted - run;
    }
    return run;
}

// Copies up to `size` bytes from `address` into dest, stopping before the
// first byte that cannot be read; with `text`, also at the first NUL (not
// copied). Returns the bytes copied.
inline std::size_t CopyReadable(std::uintptr_t address, void* dest, std::size_t size, bool text) noexcept {
    // The run already spans every readable region: the byte after it cannot be read.
    std::size_t n = ReadableRun(address, size);
    const auto* from = reinterpret_cast<const unsigned char*>(address);
    if (text && n > 0) {
        if (const void* nul = std::memchr(from, 0, n)) n = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - from);
    }
    if (n > 0) std::memcpy(dest, from, n);
    return n;
}

}  // namespace kevra::blocks
