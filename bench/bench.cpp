// Call overhead of the adapter's exports, measured under the stand-in driver's
// fast mode (its entries return at once). For each shape of call three loops
// are timed in alternating rounds: the direct call (the stand-in entry called
// in the register convention with ready-made arguments, in place), the floor
// (the export's whole work written out by hand in one out-of-line function
// called through a pointer, as a host calls an export) and the export itself.
// A second pass counts the adapter's heap use per shape through its msvcrt
// imports.
//
//   bench.exe [--quick] [calls-per-run]
//
// Exit status: 0 when the fast mode behaves and the heap use is as expected
// (none, except one n+1 block released before returning on the suffix route of
// KEVRA_configurePad); 1 otherwise. The timing targets are reported only.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "binding/entry_list.h"
#include "bridge/records.h"
#include "bridge/short_string.h"
#include "common/import_patch.h"
#include "common/places.h"
#include "common/test_calls.h"

using harness::PatchImport;
#include "kevrad2c.h"

namespace {

std::uint32_t U(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// ---- the adapter's heap use, counted through its msvcrt imports --------------
struct Heap {
    long blocks = 0, released = 0, live = 0, otherSize = 0, otherCalls = 0;
    std::size_t expectedSize = 0;
} g_heap;

void* __cdecl CountedMalloc(std::size_t n) {
    ++g_heap.blocks;
    ++g_heap.live;
    if (n != g_heap.expectedSize) ++g_heap.otherSize;
    return std::malloc(n);
}
void* __cdecl CountedCalloc(std::size_t n, std::size_t size) {
    ++g_heap.otherCalls;
    ++g_heap.live;
    return std::calloc(n, size);
}
void* __cdecl CountedRealloc(void* p, std::size_t n) {
    ++g_heap.otherCalls;
    if (p == nullptr) ++g_heap.live;
    return std::realloc(p, n);
}
void __cdecl CountedFree(void* p) {
    if (p != nullptr) {
        ++g_heap.released;
        --g_heap.live;
    }
    std::free(p);
}


// ---- timing ----------------------------------------------------------------
double g_ticksPerNs = 0;

template <class Body>
double NsPerCall(Body&& body, int calls) {
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    for (int i = 0; i < calls; ++i) body();
    QueryPerformanceCounter(&b);
    return static_cast<double>(b.QuadPart - a.QuadPart) / g_ticksPerNs / calls;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Series {
    std::vector<double> ns;
    double Median() const { return ::Median(ns); }
    double Min() const { return *std::min_element(ns.begin(), ns.end()); }
    double Max() const { return *std::max_element(ns.begin(), ns.end()); }
};

struct Row {
    const char* shape;
    bool intOnly;  // only 32-bit values in and out: held to a tighter target
    Series direct, floor, exported;
    std::vector<double> ratios;  // export over floor, round by round
};

// The three loops of a shape in turns, round after round. A round is short
// beside the machine's time slices, so a slow spell hits one loop of a round
// rather than one loop of the whole run, and the median of the rounds' own
// ratios leaves it out.
template <class Direct, class Floor, class Export>
Row Measure(const char* shape, bool intOnly, Direct&& direct, Floor&& floor, Export&& exported, int runs, int calls) {
    Row r{shape, intOnly, {}, {}, {}, {}};
    direct();
    floor();
    exported();
    for (int run = 0; run < runs; ++run) {
        r.direct.ns.push_back(NsPerCall(direct, calls));
        r.floor.ns.push_back(NsPerCall(floor, calls));
        r.exported.ns.push_back(NsPerCall(exported, calls));
        r.ratios.push_back(r.exported.ns.back() / r.floor.ns.back());
    }
    return r;
}

std::string Cell(const Series& s) {
    if (s.ns.empty()) return "-";
    char b[64];
    std::snprintf(b, sizeof b, "%7.1f (%.1f-%.1f)", s.Median(), s.Min(), s.Max());
    return b;
}

// The exports measured, taken from the loaded adapter.
struct Exports {
    decltype(&KEVRA_getOEMType) getOEMType;
    decltype(&KEVRA_OverrideKey) overrideKey;
    decltype(&KEVRA_setLang) setLang;
    decltype(&KEVRA_GetDriverString) getDriverString;
    decltype(&KEVRA_getFrame) getFrame;
    decltype(&KEVRA_configurePad) configurePad;
} g_x, g_floor;

// ---- the floor: each shape's export as a hand-written adapter has it ----------
// One function per shape doing the export's whole work plainly: its own
// bound-driver test, the same conversions with the adapter's own text routines
// (every text scanned once), the zero-filled result buffer or record, the
// register call written in place with ESP kept in EBX across it, the
// copy-back and, for configurePad, the suffix test and the heap copy. Nothing
// in it is the adapter's call code: what an export costs beyond its floor is
// the price of its generic steps.

// The entries reached, each in a fixed slot as an adapter's entry table holds them.
enum Slot : std::size_t { kGetOEMType, kOverrideKey, kSetLang, kGetDriverString, kGetFrame, kConfigurePad, kCheckConnectedPad, kSlots };
const void* g_slot[kSlots];
// The floor's bound-driver test reads this, as an export reads its binding.
HMODULE g_floorDriver = nullptr;

// The register call in place, as a hand adapter writes it: arguments 1 to 3
// in EAX, EDX and ECX; Pushes more (0 to 2) pushed from registers, and the
// 255 of an open short string on the stack pushed as a constant; the entry
// through its slot, a fixed address. Also the direct calls' form.
template <Slot S, int Pushes, bool PushOpenMax = false>
[[gnu::always_inline]] inline std::uint32_t HandCall(std::uint32_t eax, std::uint32_t edx = 0, std::uint32_t ecx = 0,
                                                     std::uint32_t a4 = 0, std::uint32_t a5 = 0) {
    static_assert(Pushes >= 0 && Pushes <= 2);
    __asm__ __volatile__(
        "movl %%esp, %%ebx\n\t"
        ".if %c[pushes] > 0\n\tpushl %[a4]\n\t.endif\n\t"
        ".if %c[pushes] > 1\n\tpushl %[a5]\n\t.endif\n\t"
        ".if %c[openMax]\n\tpushl $255\n\t.endif\n\t"
        "call *%c[slot]\n\t"
        "movl %%ebx, %%esp"
        : "+a"(eax), "+d"(edx), "+c"(ecx)
        : [a4] "r"(a4), [a5] "r"(a5), [slot] "i"(&g_slot[S]), [pushes] "i"(Pushes), [openMax] "i"(PushOpenMax)
        : "ebx", "memory", "cc");
    return eax;
}

std::uint32_t U32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

std::int32_t __cdecl FloorGetOEMType() {
    if (g_floorDriver == nullptr) return 0;
    return static_cast<std::int32_t>(HandCall<kGetOEMType, 0>(0));
}
std::int32_t __cdecl FloorOverrideKey(std::int32_t p1, std::int32_t p2, std::int32_t p3, std::int32_t p4,
                                      std::int32_t p5) {
    if (g_floorDriver == nullptr) return 0;
    return static_cast<std::int8_t>(HandCall<kOverrideKey, 2>(U32(p1), U32(p2), U32(p3), U32(p4), U32(p5)) & 0xFFu);
}
void __cdecl FloorSetLang(const char* p1) {
    if (g_floorDriver == nullptr) return;
    kevra::ShortString text;
    kevra::CStrToShortString(text, p1);
    HandCall<kSetLang, 0>(U(text));
}
void __cdecl FloorGetDriverString(std::int32_t p1, char* p2) {
    if (g_floorDriver == nullptr) return;
    kevra::ShortString result{};
    HandCall<kGetDriverString, 0>(U32(p1), U(result));
    kevra::ShortStringToCStr(p2, result);
}
void __cdecl FloorGetFrame(FrameRecord* p1) {
    if (g_floorDriver == nullptr) return;
    kevra::DriverFrameRecord record{};
    HandCall<kGetFrame, 0>(U(&record));
    if (p1 != nullptr) kevra::CopyRecord(p1, record);
}
// The call of either configurePad route, the first text's length already known.
template <Slot Route>
std::int32_t ConfigureCall(const char* first, std::size_t length, std::int32_t a2, std::int32_t a3, std::int32_t p4,
                           char* p5) {
    kevra::ShortString a, b;
    kevra::MeasuredTextToShortString(a, first, length);
    kevra::CStrToShortString(b, p5);
    const std::uint32_t eax = HandCall<Route, 2, true>(U(a), U32(a2), U32(a3), U32(p4), U(b));
    kevra::ShortStringToCStr(p5, b);
    return static_cast<std::int8_t>(eax & 0xFFu);
}
std::int32_t __cdecl FloorConfigurePad(const char* p1, std::int32_t p2, std::int32_t p3, std::int32_t p4, char* p5) {
    const std::size_t n = kevra::TextLength(p1);
    if (!kevra::EndsWithCheckConnectedPadSuffix(p1, n)) {
        if (g_floorDriver == nullptr) return 0;
        return ConfigureCall<kConfigurePad>(p1, n, p2, p3, p4, p5);
    }
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) return 0;
    std::memcpy(copy, p1, n + 1);
    const std::size_t kept = n - kevra::kCheckConnectedPadSuffixLength;
    copy[kept] = '\0';
    const std::int32_t result =
        g_floorDriver == nullptr ? 0 : ConfigureCall<kCheckConnectedPad>(copy, kept, p3, p2, p4, p5);
    std::free(copy);
    return result;
}

// A pointer the compiler cannot see through: the floor is called as an export is.
template <class F>
F Opaque(F f) {
    __asm__("" : "+r"(f));
    return f;
}

int g_failures = 0;
void Expect(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++g_failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    bool quick = false;
    int calls = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else calls = std::atoi(argv[i]);
    }
    if (calls <= 0) calls = quick ? 2000 : 10000;
    const int runs = quick ? 5 : 101;
    const int heapCalls = quick ? 200 : 5000;

    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    g_ticksPerNs = static_cast<double>(freq.QuadPart) / 1e9;

    // The adapter by full path; the stand-in found through the DLL search path, in its fast mode.
    const std::string build = places::BuildDir();  // the program lives in build\win\bench
    SetDllDirectoryA((build + "\\standin").c_str());
    SetEnvironmentVariableA("KEVRA_STANDIN_FAST", "1");
    const HMODULE adapter = LoadLibraryA((build + "\\bin\\kevrad2c.dll").c_str());
    if (adapter == nullptr) {
        std::printf("FAILED: cannot load %s\\bin\\kevrad2c.dll\n", build.c_str());
        return 1;
    }
    const auto get = [adapter](const char* name) { return reinterpret_cast<void*>(GetProcAddress(adapter, name)); };
#define KEVRA_EXPORT(name) reinterpret_cast<decltype(&name)>(get(#name))
    if (KEVRA_EXPORT(KEVRA_initialize)() != 1) {
        std::printf("FAILED: KEVRA_initialize binds no driver (stand-in expected in %s\\standin)\n", build.c_str());
        return 1;
    }
    const HMODULE driver = GetModuleHandleA("kevra.dll");
    const auto entry = [driver](const char* name) {
        return reinterpret_cast<const void*>(GetProcAddress(driver, name));
    };

    // ---- the fast mode's manners, entry by entry ---------------------------------
    // Every argument points into a patterned block: nothing may be written there,
    // EAX comes back 0, exactly the entry's stack bytes go, the preserved registers stay.
    {
        static unsigned char pattern[512];
        std::memset(pattern, 0xC5, sizeof pattern);
        int bad = 0;
        for (const kevra::EntryRow& row : kevra::kEntryList) {
            const std::string name(row.entry);
            std::uint32_t args[kevra::kMaxDriverArgs];
            for (std::uint32_t& a : args) a = U(pattern + 128);
            TestCall call{entry(name.c_str()), {}, static_cast<std::uint32_t>(row.StackBytes() / 4), 0, 0, 0};
            std::memcpy(call.args, args, sizeof args);
            TestCallRegister(&call);
            const std::uint32_t eax = call.eax, preserved = call.preserved;
            const std::int32_t espDelta = call.espDelta;
            bool untouched = true;
            for (unsigned char c : pattern) untouched &= c == 0xC5;
            if (eax != 0 || espDelta != 0 || preserved != 1 || !untouched) {
                std::printf("  %s: EAX 0x%08X, ESP off by %ld, registers %s, arguments %s\n", name.c_str(), eax,
                            static_cast<long>(espDelta), preserved ? "kept" : "changed",
                            untouched ? "untouched" : "written");
                ++bad;
            }
        }
        Expect(bad == 0, "the stand-in's fast mode: every entry returns 0 at once and removes its own stack bytes");
        if (bad != 0) return 1;
    }

    g_x = {KEVRA_EXPORT(KEVRA_getOEMType),      KEVRA_EXPORT(KEVRA_OverrideKey), KEVRA_EXPORT(KEVRA_setLang),
           KEVRA_EXPORT(KEVRA_GetDriverString), KEVRA_EXPORT(KEVRA_getFrame),    KEVRA_EXPORT(KEVRA_configurePad)};
    g_floorDriver = driver;
    for (const auto& [slot, name] : {std::pair{kGetOEMType, "GetOEMType"}, {kOverrideKey, "OverrideKey"},
                                     {kSetLang, "setLang"}, {kGetDriverString, "GetDriverString"},
                                     {kGetFrame, "getFrame"}, {kConfigurePad, "configurePad"},
                                     {kCheckConnectedPad, "checkConnectedPad"}})
        g_slot[slot] = entry(name);
    g_floor = {Opaque(&FloorGetOEMType),      Opaque(&FloorOverrideKey), Opaque(&FloorSetLang),
               Opaque(&FloorGetDriverString), Opaque(&FloorGetFrame),    Opaque(&FloorConfigurePad)};

    // The texts: 255 characters; the suffixed one cut to the same 255 once the suffix is gone.
    static char text[256], suffixed[256 + kevra::kCheckConnectedPadSuffixLength];
    static char io[256], out[256];
    std::memset(text, 'L', 255);
    std::memcpy(suffixed, text, 255);
    std::memcpy(suffixed + 255, kevra::kCheckConnectedPadSuffix, kevra::kCheckConnectedPadSuffixLength + 1);
    const std::size_t suffixedLength = std::strlen(suffixed);
    std::memset(io, 'P', 255);
    // The direct calls' driver-side arguments, ready-made: short strings and a driver-layout frame.
    static unsigned char shortText[256], shortIo[256], result[256], driverFrame[20];
    static FrameRecord frame;
    shortText[0] = 255;
    std::memcpy(shortText + 1, text, 255);
    shortIo[0] = 255;
    std::memcpy(shortIo + 1, io, 255);

    // ---- timing ----------------------------------------------------------------
    std::vector<Row> rows;
    rows.push_back(Measure(
        "getOEMType: no arguments, int32 result", true, [] { HandCall<kGetOEMType, 0>(0); },
        [] { g_floor.getOEMType(); }, [] { g_x.getOEMType(); }, runs, calls));
    rows.push_back(Measure(
        "OverrideKey: 5 x int32 (2 on the stack), bool", true, [] { HandCall<kOverrideKey, 2>(1, 2, 3, 4, 5); },
        [] { g_floor.overrideKey(1, 2, 3, 4, 5); }, [] { g_x.overrideKey(1, 2, 3, 4, 5); }, runs, calls));
    rows.push_back(Measure(
        "setLang: 255-character text in", false, [] { HandCall<kSetLang, 0>(U(shortText)); },
        [] { g_floor.setLang(text); }, [] { g_x.setLang(text); }, runs, calls));
    rows.push_back(Measure(
        "GetDriverString: 256-byte text out", false, [] { HandCall<kGetDriverString, 0>(5, U(result)); },
        [] { g_floor.getDriverString(5, out); }, [] { g_x.getDriverString(5, out); }, runs, calls));
    rows.push_back(Measure(
        "getFrame: 20-byte record to 14 packed bytes", false, [] { HandCall<kGetFrame, 0>(U(driverFrame)); },
        [] { g_floor.getFrame(&frame); }, [] { g_x.getFrame(&frame); }, runs, calls));
    rows.push_back(Measure(
        "configurePad: 255-char text, 255-char text in/out", false,
        [] { HandCall<kConfigurePad, 2, true>(U(shortText), 1, 2, 3, U(shortIo)); },
        [] { g_floor.configurePad(text, 1, 2, 3, io); }, [] { g_x.configurePad(text, 1, 2, 3, io); }, runs, calls));
    rows.push_back(Measure(
        "configurePad + \";use_checkconnectedpad\"", false,
        [] { HandCall<kCheckConnectedPad, 2, true>(U(shortText), 2, 1, 3, U(shortIo)); },
        [] { g_floor.configurePad(suffixed, 1, 2, 3, io); }, [] { g_x.configurePad(suffixed, 1, 2, 3, io); }, runs,
        calls));
    Expect(std::strlen(io) == 255 && out[0] == '\0', "the texts come back as the fast mode leaves them");

    std::printf("Call overhead under the stand-in's fast mode: %d alternating rounds of %d calls each, ns per call\n"
                "as median (min-max) over the rounds; exp/flr is the median of the rounds' own ratios. Under an\n"
                "emulator only the ratios within this run mean anything.\n\n",
                runs, calls);
    std::printf("%-50s %-22s %-22s %-22s %8s  %s\n", "shape", "direct call", "floor", "export", "exp/flr", "target");
    for (const Row& r : rows) {
        const double ratio = Median(r.ratios);
        const double limit = r.intOnly ? 1.10 : 1.15;
        std::printf("%-50s %-22s %-22s %-22s %8.2f  %s (<= %.2fx floor)\n", r.shape, Cell(r.direct).c_str(),
                    Cell(r.floor).c_str(), Cell(r.exported).c_str(), ratio, ratio <= limit ? "met" : "MISSED", limit);
    }

    // ---- heap use ----------------------------------------------------------------
    const bool patched = PatchImport(adapter, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&CountedMalloc)) &
                         PatchImport(adapter, "msvcrt.dll", "free", reinterpret_cast<void*>(&CountedFree));
    PatchImport(adapter, "msvcrt.dll", "calloc", reinterpret_cast<void*>(&CountedCalloc));
    PatchImport(adapter, "msvcrt.dll", "realloc", reinterpret_cast<void*>(&CountedRealloc));
    Expect(patched, "the adapter imports malloc and free from msvcrt.dll by name");

    struct HeapCase {
        const char* shape;
        void (*call)();
        bool allocates;
    };
    static const HeapCase heapCases[] = {
        {"getOEMType", [] { g_x.getOEMType(); }, false},
        {"OverrideKey", [] { g_x.overrideKey(1, 2, 3, 4, 5); }, false},
        {"setLang", [] { g_x.setLang(text); }, false},
        {"GetDriverString", [] { g_x.getDriverString(5, out); }, false},
        {"getFrame", [] { g_x.getFrame(&frame); }, false},
        {"configurePad", [] { g_x.configurePad(text, 1, 2, 3, io); }, false},
        {"configurePad + suffix", [] { g_x.configurePad(suffixed, 1, 2, 3, io); }, true},
    };
    std::printf("\nHeap use of the adapter over %d calls per shape (malloc/calloc/realloc/free imports counted):\n",
                heapCalls);
    std::printf("%-24s %8s %12s %9s %14s %15s  %s\n", "shape", "blocks", "other sizes", "released", "calloc/realloc",
                "calls not so", "expected");
    for (const HeapCase& c : heapCases) {
        g_heap = Heap{};
        g_heap.expectedSize = suffixedLength + 1;
        // A call is as expected when it takes the blocks it should (one or none)
        // and has released them all when it returns.
        long callsNotSo = 0;
        for (int i = 0; i < heapCalls; ++i) {
            const long before = g_heap.blocks;
            c.call();
            if (g_heap.blocks - before != (c.allocates ? 1 : 0) || g_heap.live != 0) ++callsNotSo;
        }
        const bool ok = callsNotSo == 0 && g_heap.otherSize == 0 && g_heap.otherCalls == 0 &&
                        g_heap.released == g_heap.blocks;
        char expected[80];
        if (c.allocates)
            std::snprintf(expected, sizeof expected, "one %zu-byte block a call, released before it returns: %s",
                          suffixedLength + 1, ok ? "yes" : "NO");
        else
            std::snprintf(expected, sizeof expected, "none: %s", ok ? "yes" : "NO");
        std::printf("%-24s %8ld %12ld %9ld %14ld %15ld  %s\n", c.shape, g_heap.blocks, g_heap.otherSize,
                    g_heap.released, g_heap.otherCalls, callsNotSo, expected);
        Expect(ok, c.shape);
    }

    KEVRA_EXPORT(KEVRA_uninitialize)();
    FreeLibrary(adapter);
#undef KEVRA_EXPORT
    std::printf("\n%s\n", g_failures == 0 ? "heap use as expected" : "FAILED");
    return g_failures == 0 ? 0 : 1;
}
