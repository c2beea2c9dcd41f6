// The guarded copy that reads of the driver's memory end in, built for both
// architectures from the adapter's own sources: copies that run into a page
// that cannot be read (or written) stop there and return what they copied,
// deterministically, in one thread; the handler is gone once the copy
// returns; and, with --race <seconds>, reads racing another thread that takes
// the memory's access away and gives it back, or decommits and commits it
// again, where every read must return (the process must not die), return at
// most its size, and return only bytes that were there. The race runs in
// the 64-bit build (natively under wine64): under an emulator a protection
// change racing a read can end the emulator itself.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blocks/readable.h"
#include "common/check.h"

extern "C" {
std::size_t kevra_guarded_copy(void* dest, const void* from, std::size_t size, int text);
extern const unsigned char kevra_guarded_copy_begin[], kevra_guarded_copy_exit[], kevra_guarded_copy_end[];
}

namespace {

using kevra::blocks::CopyReadable;
using kevra::blocks::GuardedCopy;

const std::size_t kPage = [] {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return static_cast<std::size_t>(si.dwPageSize);
}();

// Byte i of the test's pattern: never 0, so that a text runs as far as the memory does.
std::uint8_t PatternByte(std::size_t i) { return static_cast<std::uint8_t>(1 + (i * 131 + i / 251) % 255); }

// `pages` readable pages of the pattern, then a no-access page.
class Fenced {
public:
    explicit Fenced(std::size_t pages) : size_(pages * kPage) {
        base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size_ + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (base_ == nullptr) std::abort();
        for (std::size_t i = 0; i < size_; ++i) base_[i] = PatternByte(i);
        DWORD old;
        VirtualProtect(base_ + size_, kPage, PAGE_NOACCESS, &old);
    }
    ~Fenced() { VirtualFree(base_, 0, MEM_RELEASE); }
    Fenced(const Fenced&) = delete;
    Fenced& operator=(const Fenced&) = delete;
    std::uint8_t* Begin() const { return base_; }
    std::uint8_t* Gap() const { return base_ + size_; }

private:
    std::size_t size_;
    std::uint8_t* base_;
};

constexpr std::uint8_t kUntouched = 0xCC;

// The source's last readable byte lies `before` bytes ahead of the copy's
// start; the next page cannot be read. No page is checked beforehand, so the
// copy itself meets the fault.
void TestSourceFault() {
    Fenced f(2);
    struct Case {
        const char* what;
        std::size_t before;  // readable bytes from the start
        std::size_t size;    // asked for
        std::size_t nulAt;   // a NUL this far in (for texts), or none
        bool text;
    } cases[] = {
        {"bytes, the fault on the first byte", 0, 64, SIZE_MAX, false},
        {"bytes, one readable", 1, 64, SIZE_MAX, false},
        {"bytes, a page and a bit", kPage + 77, 3 * kPage, SIZE_MAX, false},
        {"bytes, all readable", 100, 100, SIZE_MAX, false},
        {"text, the fault ends it", 300, 1000, SIZE_MAX, true},
        {"text, the fault on the first byte", 0, 1000, SIZE_MAX, true},
        {"text, a NUL before the fault", 300, 1000, 120, true},
        {"text, the size ends it", 300, 50, SIZE_MAX, true},
    };
    for (const Case& c : cases) {
        std::uint8_t* from = f.Gap() - c.before;
        const std::uint8_t saved = c.nulAt < c.before ? from[c.nulAt] : 0;
        if (c.nulAt < c.before) from[c.nulAt] = 0;
        std::vector<std::uint8_t> dest(c.size + 16, kUntouched);
        const std::size_t n = GuardedCopy(dest.data(), from, c.size, c.text);
        std::size_t expected = c.before < c.size ? c.before : c.size;
        if (c.text && c.nulAt < expected) expected = c.nulAt;
        const bool same = std::memcmp(dest.data(), from, n) == 0;
        OK(n == expected && same && dest[n] == kUntouched, "%s: %zu bytes copied, expected %zu; the same bytes, nothing beyond",
           c.what, n, expected);
        if (c.nulAt < c.before) from[c.nulAt] = saved;
    }
}

// The destination's end cannot be written: the copy stops there too.
void TestDestinationFault() {
    Fenced target(1);
    std::vector<std::uint8_t> source(3000);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(0x40 + i % 50);
    std::uint8_t* dest = target.Gap() - 1000;
    for (bool text : {false, true}) {
        const std::size_t n = GuardedCopy(dest, source.data(), source.size(), text);
        OK(n == 1000 && std::memcmp(dest, source.data(), 1000) == 0, "%s into a buffer whose end cannot be written: %zu bytes, expected 1000",
           text ? "text" : "bytes", n);
    }
}

// Overlapping source and destination: the bytes are those the source held
// before the copy, and a fault still leaves a prefix.
void TestOverlap() {
    Fenced f(2);
    struct Case {
        const char* what;
        std::ptrdiff_t shift;  // dest - source
        std::size_t before;    // readable bytes from the source's start
        std::size_t size;
    } cases[] = {
        {"dest 8 bytes after the source, all readable", 8, 2000, 1000},
        {"dest 8 bytes before the source, all readable", -8, 2000, 1000},
        {"dest 100 bytes before the source, up to the fault", -100, 500, 2000},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < 2 * kPage; ++i) f.Begin()[i] = PatternByte(i);
        std::uint8_t* from = f.Gap() - c.before;
        std::vector<std::uint8_t> was(from, from + (c.before < c.size ? c.before : c.size));
        const std::size_t n = GuardedCopy(from + c.shift, from, c.size, false);
        OK(n == was.size() && std::memcmp(from + c.shift, was.data(), n) == 0, "%s: %zu bytes, expected %zu, as the source held them",
           c.what, n, was.size());
    }
}

// The copy's handler goes with the copy: a fault in the routine afterwards
// reaches the test's own handler, last in line, which nothing before it took.
int g_seen = 0;
LONG CALLBACK TestHandler(EXCEPTION_POINTERS* e) {
#if defined(_WIN64)
    DWORD64& ip = e->ContextRecord->Rip;
#else
    DWORD& ip = e->ContextRecord->Eip;
#endif
    if (ip < reinterpret_cast<std::uintptr_t>(kevra_guarded_copy_begin) || ip >= reinterpret_cast<std::uintptr_t>(kevra_guarded_copy_end))
        return EXCEPTION_CONTINUE_SEARCH;
    ++g_seen;
    ip = reinterpret_cast<std::uintptr_t>(kevra_guarded_copy_exit);
    return EXCEPTION_CONTINUE_EXECUTION;
}
void TestNothingStaysRegistered() {
    Fenced f(1);
    std::uint8_t dest[64];
    OK(GuardedCopy(dest, f.Gap() - 10, sizeof dest, false) == 10, "a guarded copy into the gap returns the 10 bytes before it");
    void* mine = AddVectoredExceptionHandler(0, TestHandler);
    const std::size_t n = kevra_guarded_copy(dest, f.Gap() - 10, sizeof dest, 0);
    RemoveVectoredExceptionHandler(mine);
    OK(g_seen == 1 && n == 10, "after the copy no handler of the adapter's is left: the test's own saw %d fault(s) (%zu bytes)", g_seen, n);
    // And the readable run stops before the gap, so CopyReadable never faults there.
    OK(CopyReadable(reinterpret_cast<std::uintptr_t>(f.Gap() - 10), dest, sizeof dest, false) == 10,
       "CopyReadable stops at the gap");
}

// ---- the race --------------------------------------------------------------
constexpr std::size_t kRegion = 1024 * 1024;

struct Race {
    std::uint8_t* region = nullptr;
    volatile LONG stop = 0;
    bool decommit = false;  // take the pages away altogether (and give back zeros), not only their access
    LONG changes = 0;
};

DWORD WINAPI Changer(void* p) {
    auto& r = *static_cast<Race*>(p);
    while (r.stop == 0) {
        DWORD old;
        // A window in the middle of the region, so that reads start readable and meet it.
        std::uint8_t* at = r.region + kRegion / 2;
        if (r.decommit) {
            VirtualFree(at, kRegion / 4, MEM_DECOMMIT);
            VirtualAlloc(at, kRegion / 4, MEM_COMMIT, PAGE_READWRITE);
        } else {
            VirtualProtect(at, kRegion / 4, PAGE_NOACCESS, &old);
            VirtualProtect(at, kRegion / 4, PAGE_READWRITE, &old);
        }
        ++r.changes;
    }
    return 0;
}

void RaceOnce(bool decommit, double seconds) {
    Race r;
    r.decommit = decommit;
    r.region = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, kRegion, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    for (std::size_t i = 0; i < kRegion; ++i) r.region[i] = PatternByte(i);
    std::vector<std::uint8_t> dest(kRegion);
    HANDLE t = CreateThread(nullptr, 0, Changer, &r, 0, nullptr);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    long reads = 0, shortReads = 0, tooLong = 0, wrong = 0;
    for (std::size_t k = 0; GetTickCount64() < end; ++k) {
        const std::size_t offset = (k * 4099) % (kRegion / 2), size = kRegion - offset;
        const bool text = k % 2 == 1;
        const std::size_t n = CopyReadable(reinterpret_cast<std::uintptr_t>(r.region + offset), dest.data(), size, text);
        ++reads;
        if (n > size) ++tooLong;
        if (n < size) ++shortReads;
        for (std::size_t i = 0; i < n && i < size; ++i) {
            const std::uint8_t b = dest[i];
            // Decommitted pages come back as zeros: those were there too (a text stops before them).
            if (b != PatternByte(offset + i) && !(decommit && b == 0)) {
                ++wrong;
                break;
            }
        }
    }
    r.stop = 1;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    VirtualFree(r.region, 0, MEM_RELEASE);
    std::printf("race (%s): %ld reads in %.0f s, %ld cut short, against %ld changes\n", decommit ? "decommit" : "no-access", reads,
                seconds, shortReads, r.changes);
    OK(reads > 0 && tooLong == 0 && wrong == 0, "race (%s): %ld reads, none longer than asked (%ld), none with bytes that were not there (%ld)",
       decommit ? "decommit" : "no-access", reads, tooLong, wrong);
}

}  // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    setvbuf(stdout, nullptr, _IONBF, 0);
    TestSourceFault();
    TestDestinationFault();
    TestOverlap();
    TestNothingStaysRegistered();
    if (argc == 3 && std::strcmp(argv[1], "--race") == 0) {
        const double seconds = std::atof(argv[2]);
        RaceOnce(false, seconds);
        RaceOnce(true, seconds);
    }
    return check::Summary("guarded_copy_tests");
}
