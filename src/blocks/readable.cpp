// Reads of this process's memory that never fault: the pages checked, then a
// copy that a fault cannot escape from.
#include "blocks/readable.h"

#include <windows.h>

// The copy routine (guarded_copy.S) and its labels: the range whose faults
// are ours, and where such a fault resumes.
extern "C" {
std::size_t kevra_guarded_copy(void* dest, const void* from, std::size_t size, int text);
extern const unsigned char kevra_guarded_copy_begin[], kevra_guarded_copy_exit[], kevra_guarded_copy_end[];
}

namespace kevra::blocks {

namespace {

// Faults of a memory access. Under an emulating system layer an access fault
// may arrive as an illegal-instruction exception, on the faulting
// instruction; the routine holds no instruction that is illegal otherwise.
bool IsFault(DWORD code) noexcept {
    return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR || code == STATUS_GUARD_PAGE_VIOLATION ||
           code == EXCEPTION_ILLEGAL_INSTRUCTION;
}

// Acts only on a fault whose instruction lies inside the copy routine, on any
// thread (each thread that runs the routine has registered this handler), and
// sends it to the routine's way out, which counts what was copied.
LONG CALLBACK OnCopyFault(EXCEPTION_POINTERS* e) {
#if defined(_WIN64)
    DWORD64& ip = e->ContextRecord->Rip;
#else
    DWORD& ip = e->ContextRecord->Eip;
#endif
    const auto at = static_cast<std::uintptr_t>(ip);
    if (!IsFault(e->ExceptionRecord->ExceptionCode) || at < reinterpret_cast<std::uintptr_t>(kevra_guarded_copy_begin) ||
        at >= reinterpret_cast<std::uintptr_t>(kevra_guarded_copy_end))
        return EXCEPTION_CONTINUE_SEARCH;
    ip = reinterpret_cast<std::uintptr_t>(kevra_guarded_copy_exit);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The handler, first in line, for the lifetime of one copy: nothing of the
// adapter stays registered in the host between reads, which are not a hot path.
class Guard {
public:
    Guard() noexcept : handle_(AddVectoredExceptionHandler(1, OnCopyFault)) {}
    ~Guard() {
        if (handle_ != nullptr) RemoveVectoredExceptionHandler(handle_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    explicit operator bool() const noexcept { return handle_ != nullptr; }

private:
    void* handle_;
};

bool Overlap(const void* a, const void* b, std::size_t size) noexcept {
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + size && y < x + size;
}

}  // namespace

std::size_t ReadableRun(std::uintptr_t address, std::size_t wanted) noexcept {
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

std::size_t GuardedCopy(void* dest, const void* from, std::size_t size, bool text) noexcept {
    if (size == 0) return 0;
    Guard guard;
    if (!guard) return 0;
    if (!Overlap(dest, from, size)) return kevra_guarded_copy(dest, from, size, text ? 1 : 0);
    // Read all first, then write: a copy straight across would read bytes it has already overwritten.
    void* own = HeapAlloc(GetProcessHeap(), 0, size);
    if (own == nullptr) return 0;
    const std::size_t n = kevra_guarded_copy(own, from, size, text ? 1 : 0);
    MoveMemory(dest, own, n);
    HeapFree(GetProcessHeap(), 0, own);
    return n;
}

std::size_t CopyReadable(std::uintptr_t address, void* dest, std::size_t size, bool text) noexcept {
    // The run already spans every readable region: the byte after it could not be read when it was checked.
    const std::size_t n = ReadableRun(address, size);
    return GuardedCopy(dest, reinterpret_cast<const void*>(address), n, text);
}

}  // namespace kevra::blocks
