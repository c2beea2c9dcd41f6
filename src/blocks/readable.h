// Copies from this process's own memory only where it can be read. The
// pages are checked first, region by region as VirtualQuery describes them:
// committed, readable, and neither no-access nor a guard page. (Reading
// through ReadProcessMemory on the own process, or probing with IsBadReadPtr,
// is not to be trusted under every system layer: the first has been seen to
// return zeros across a no-access page, the second to end an emulated
// process.) Another thread may still free a page, or take its access away,
// between the check and the copy: the copy itself is guarded, and stops
// there instead of faulting.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kevra::blocks {

// Bytes readable from `address` on, up to `wanted` (0 when none), as the
// pages are at this moment.
std::size_t ReadableRun(std::uintptr_t address, std::size_t wanted) noexcept;

// Copies up to `size` bytes from `from` to dest, stopping before the first
// byte that faults; with `text`, also before the first NUL (not copied).
// Returns the bytes copied. No page is checked beforehand; a fault inside the
// copy is caught by a handler registered for this call only. When dest
// overlaps the source, the bytes go through a buffer of the call's own, so
// that a fault still leaves a prefix (0 when no such buffer can be had).
std::size_t GuardedCopy(void* dest, const void* from, std::size_t size, bool text) noexcept;

// The readable run at `address`, copied through GuardedCopy.
std::size_t CopyReadable(std::uintptr_t address, void* dest, std::size_t size, bool text) noexcept;

}  // namespace kevra::blocks
