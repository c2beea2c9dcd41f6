// Shared blocks and reads of the driver's memory through kevrad2c.dll, built
// for both architectures from this one source: the 32-bit adapter binding the
// stand-in driver in this process, or the 64-bit adapter with the stand-in
// behind its helper. Either way the stand-in reports to its hook DLL, which
// records each call into shared memory read here and acts on addresses as
// scripted: it fills or reads host memory through an argument, or hands back
// bytes of its own.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binding/entry_list.h"
#include "common/check.h"
#include "common/handles.h"
#include "common/places.h"
#include "kevrad2c.h"
#include "win64/hook_shared.h"

namespace {

// ---- places --------------------------------------------------------------
using places::ExeDir;
std::string AdapterPath() { return places::BuildDir() + "\\bin\\kevrad2c.dll"; }
// Where the stand-in and its hook are: the 64-bit tests' folder holds copies
// (the helper looks beside the host program first); the 32-bit build's own.
std::string DriverDir() {
#ifdef _WIN64
    return ExeDir();
#else
    return places::BuildDir() + "\\standin";
#endif
}

// ---- the scripted stand-in -------------------------------------------------
hook::Shared* g_hook = nullptr;

void OpenHookMemory() { g_hook = hook::CreateShared("kevra-block-tests", DriverDir() + "\\kevra_standin_hook.dll"); }
void ResetHook() {
    g_hook->count = 0;
    std::memset(const_cast<LONG*>(g_hook->perEntry), 0, sizeof g_hook->perEntry);
    g_hook->script = hook::Script{};
    g_hook->address = hook::AddressScript{};
}
std::uint32_t Entry(const char* name) { return static_cast<std::uint32_t>(kevra::EntryPosition(name) + 1); }
void ScriptAddress(const char* entry, hook::AddressKind kind, std::uint32_t arg, std::uint32_t bytes, std::uint32_t seed = 0) {
    ResetHook();
    g_hook->address = hook::AddressScript{Entry(entry), kind, arg, bytes, seed};
}
void ScriptText(const char* entry, const std::string& text) {
    ScriptAddress(entry, hook::kReturnText, 0, 0);
    g_hook->script.text[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(g_hook->script.text + 1, text.data(), text.size());
}
const hook::Capture* CaptureOf(const char* entry) {
    for (LONG i = 0; i < g_hook->count && i < static_cast<LONG>(hook::kMaxCalls); ++i)
        if (g_hook->calls[i].entry == Entry(entry)) return &g_hook->captures[i];
    return nullptr;
}
void Fill(std::uint8_t* p, std::size_t n, std::uint32_t seed) {
    for (std::size_t i = 0; i < n; ++i) p[i] = hook::PatternByte(seed, static_cast<std::uint32_t>(i));
}
// Index of the first byte that differs from the pattern, or n.
std::size_t PatternMatch(const std::uint8_t* p, std::size_t n, std::uint32_t seed) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != hook::PatternByte(seed, static_cast<std::uint32_t>(i))) return i;
    return n;
}

// ---- the adapter -----------------------------------------------------------
struct Api {
    HMODULE module = nullptr;
    decltype(&KEVRA_initialize) initialize = nullptr;
    decltype(&KEVRA_uninitialize) uninitialize = nullptr;
    decltype(&KEVRA_setSignImage) setSignImage = nullptr;
    decltype(&KEVRA_LCDImage) lcdImage = nullptr;
    decltype(&KEVRA_ReadPreviewImage) readPreviewImage = nullptr;
    decltype(&KEVRA_GetBioDataString) getBioDataString = nullptr;
    decltype(&KEVRA_getOEMType) getOEMType = nullptr;
    decltype(&KEVRAD2C_AllocShared) alloc = nullptr;
    decltype(&KEVRAD2C_FreeShared) free = nullptr;
    decltype(&KEVRAD2C_ReadDriverMemory) readMemory = nullptr;
    decltype(&KEVRAD2C_ReadDriverText) readText = nullptr;

    template <class F>
    void Get(F& f, const char* name) {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        OK(f != nullptr, "the adapter exports %s", name);
    }
    bool Load() {
        module = LoadLibraryA(AdapterPath().c_str());
        if (!OK(module != nullptr, "the adapter loads from %s", AdapterPath().c_str())) return false;
        Get(initialize, "KEVRA_initialize");
        Get(uninitialize, "KEVRA_uninitialize");
        Get(setSignImage, "KEVRA_setSignImage");
        Get(lcdImage, "KEVRA_LCDImage");
        Get(readPreviewImage, "KEVRA_ReadPreviewImage");
        Get(getBioDataString, "KEVRA_GetBioDataString");
        Get(getOEMType, "KEVRA_getOEMType");
        Get(alloc, "KEVRAD2C_AllocShared");
        Get(free, "KEVRAD2C_FreeShared");
        Get(readMemory, "KEVRAD2C_ReadDriverMemory");
        Get(readText, "KEVRAD2C_ReadDriverText");
        return check::g_failed == 0;
    }
};
Api g;

constexpr unsigned char kUntouched = 0xCC;
constexpr std::size_t kLiveBlocks = 1024;  // the limit the header states
bool AllAre(const std::vector<std::uint8_t>& v, unsigned char b) {
    for (std::uint8_t x : v)
        if (x != b) return false;
    return true;
}

// ---- tests ---------------------------------------------------------------
// Without a bound driver nothing is made or read, and nothing is written but the 0.
void TestWithoutDriver(const char* when) {
    std::int32_t address = 0x5A5A5A5A;
    OK(g.alloc(64, &address) == nullptr && address == 0, "%s: AllocShared returns null and writes 0 (0x%08X)", when, address);
    OK(g.alloc(64, nullptr) == nullptr, "%s: AllocShared with a null driver address returns null", when);
    static const char kText[] = "bytes the driver cannot reach without a binding";
    const std::int32_t somewhere = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(kText));
    std::vector<std::uint8_t> dest(64, kUntouched);
    OK(g.readMemory(somewhere, dest.data(), 16) == 0 && AllAre(dest, kUntouched), "%s: ReadDriverMemory returns 0, dest untouched", when);
    OK(g.readText(somewhere, reinterpret_cast<char*>(dest.data()), 16) == 0 && AllAre(dest, kUntouched),
       "%s: ReadDriverText returns 0, dest untouched", when);
}

// Sizes below 1 and null pointers, while bound.
void TestRefusedArguments() {
    struct Case {
        const char* what;
        std::int32_t size;
    } sizes[] = {{"size 0", 0}, {"size -1", -1}, {"size INT32_MIN", INT32_MIN}};
    static const char kText[] = "readable";
    const std::int32_t readable = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(kText));
    for (const Case& c : sizes) {
        std::int32_t address = 0x5A5A5A5A;
        OK(g.alloc(c.size, &address) == nullptr && address == 0, "AllocShared, %s: null and 0 written (0x%08X)", c.what, address);
        std::vector<std::uint8_t> dest(16, kUntouched);
        OK(g.readMemory(readable, dest.data(), c.size) == 0 && AllAre(dest, kUntouched), "ReadDriverMemory, %s: 0, dest untouched", c.what);
        OK(g.readText(readable, reinterpret_cast<char*>(dest.data()), c.size) == 0 && AllAre(dest, kUntouched),
           "ReadDriverText, %s: 0, dest untouched", c.what);
    }
    OK(g.alloc(64, nullptr) == nullptr, "AllocShared with a null driver address returns null while bound");
    OK(g.readMemory(readable, nullptr, 8) == 0 && g.readText(readable, nullptr, 8) == 0, "both reads into a null dest return 0");
    // Pointers that are not blocks, null among them, are ignored (TestLimit shows that nothing is freed).
    int notABlock = 7;
    g.free(nullptr);
    g.free(&notABlock);
    OK(notABlock == 7, "a pointer that is no block's is ignored");
}

// A block is zero-filled and 16-byte aligned, several megabytes work, and in
// the 32-bit build the driver address is the host's own address.
void TestBlockShape() {
    const std::int32_t sizes[] = {1, 15, 4096, 3 * 1024 * 1024 + 5};
    for (std::int32_t size : sizes) {
        std::int32_t address = 0;
        auto* b = static_cast<std::uint8_t*>(g.alloc(size, &address));
        if (!OK(b != nullptr && address != 0, "a block of %d bytes is made (driver address 0x%08X)", size, address)) continue;
        bool zero = true;
        for (std::int32_t i = 0; i < size; ++i) zero &= b[i] == 0;
        OK(zero && reinterpret_cast<std::uintptr_t>(b) % 16 == 0 && address % 16 == 0,
           "%d bytes: zero-filled, host pointer and driver address 16-byte aligned", size);
        b[size - 1] = 0x5E;  // the last byte is the host's to write
#ifndef _WIN64
        OK(reinterpret_cast<std::uintptr_t>(b) == static_cast<std::uint32_t>(address), "32-bit: the driver address is the block's own");
#endif
        g.free(b);
    }
}

// A 1 MB image the host fills reaches the driver byte for byte; bytes the
// driver writes reach the host; offsets within a block reach the same bytes.
void TestBytesBothWays() {
    constexpr std::int32_t kImage = 1024 * 1024;
    std::int32_t address = 0;
    auto* image = static_cast<std::uint8_t*>(g.alloc(kImage, &address));
    if (!OK(image != nullptr, "a 1 MB block is made")) return;
    Fill(image, kImage, 11);
    ScriptAddress("SetSignImage", hook::kCaptureArgument, 0, kImage);
    g.setSignImage(address, kImage);
    const hook::Capture* c = CaptureOf("SetSignImage");
    const std::uint64_t h = hook::Hash(image, kImage);
    OK(c != nullptr && c->bytes == kImage && c->hashLow == static_cast<std::uint32_t>(h) &&
           c->hashHigh == static_cast<std::uint32_t>(h >> 32) && std::memcmp(c->first, image, 256) == 0,
       "setSignImage: the driver reads the host's 1 MB byte for byte through the block's driver address");
    // At an offset, through a register argument that is not the first.
    ScriptAddress("LCDImage", hook::kCaptureArgument, 2, 100);
    g.lcdImage(1, 2, address + 4099);
    c = CaptureOf("LCDImage");
    OK(c != nullptr && std::memcmp(c->first, image + 4099, 100) == 0, "LCDImage: driver address + 4099 reaches the host's byte 4099");
    g.free(image);

    // The driver fills a block through a stack argument.
    constexpr std::int32_t kPreview = 256 * 1024;
    auto* preview = static_cast<std::uint8_t*>(g.alloc(kPreview, &address));
    if (!OK(preview != nullptr, "a preview block is made")) return;
    ScriptAddress("ReadPreviewImage", hook::kFillArgument, 3, kPreview, 23);
    g.readPreviewImage(0, 0, 0, address);
    const std::size_t match = PatternMatch(preview, kPreview, 23);
    OK(match == kPreview, "ReadPreviewImage: what the driver writes reaches the host byte for byte (first difference at %zu)", match);
    // Into the middle of the block: the bytes around stay as they were.
    std::memset(preview, 0, kPreview);
    ScriptAddress("ReadPreviewImage", hook::kFillArgument, 3, 500, 29);
    g.readPreviewImage(0, 0, 0, address + 1000);
    OK(PatternMatch(preview + 1000, 500, 29) == 500 && preview[999] == 0 && preview[1500] == 0,
       "ReadPreviewImage at driver address + 1000: 500 bytes land at the host's byte 1000, nothing around");
    g.free(preview);
}

// GetBioDataString's result is an address in the driver's process: its text read back.
void TestReadBack() {
    const std::string bio = "bio:v2;points=312;pressure=1024;t0=1700000000;device=STANDIN-PAD-0001";
    ScriptText("GetBioDataString", bio);
    const std::int32_t at = g.getBioDataString();
    OK(at != 0, "GetBioDataString returns the driver's address");
    char text[256];
    std::memset(text, kUntouched, sizeof text);
    const std::int32_t n = g.readText(at, text, sizeof text);
    OK(n == static_cast<std::int32_t>(bio.size()) && bio == text, "ReadDriverText: \"%s\" (%d characters)", text, n);
    std::vector<std::uint8_t> bytes(bio.size() + 8, kUntouched);
    const std::int32_t m = g.readMemory(at, bytes.data(), static_cast<std::int32_t>(bio.size() + 1));
    OK(m == static_cast<std::int32_t>(bio.size() + 1) && std::memcmp(bytes.data(), bio.c_str(), bio.size() + 1) == 0 &&
           bytes[bio.size() + 1] == kUntouched,
       "ReadDriverMemory: the text and its NUL, %d bytes, nothing beyond", m);
    // A buffer too small for the text: size - 1 characters and a NUL, nothing beyond.
    std::memset(text, kUntouched, sizeof text);
    OK(g.readText(at, text, 5) == 4 && std::memcmp(text, bio.c_str(), 4) == 0 && text[4] == '\0' &&
           static_cast<unsigned char>(text[5]) == kUntouched,
       "ReadDriverText with size 5: 4 characters and the NUL");
    std::memset(text, kUntouched, sizeof text);
    OK(g.readText(at, text, 1) == 0 && text[0] == '\0' && static_cast<unsigned char>(text[1]) == kUntouched,
       "ReadDriverText with size 1: the NUL alone");
}

// A text of thousands of characters, longer than one channel slot carries:
// read whole, and cut at sizes below its length, at and around the slot's size.
void TestLongText() {
    constexpr std::uint32_t kLength = 4000, kSeed = 71;
    ScriptAddress("GetBioDataString", hook::kReturnLongText, 0, kLength, kSeed);
    const std::int32_t at = g.getBioDataString();
    const std::int32_t sizes[] = {1000, 1587, 1588, 1589, 3175, 3176, 3177, 4000, 4001, 4002, 9000};
    for (std::int32_t size : sizes) {
        std::vector<char> text(static_cast<std::size_t>(size) + 8, static_cast<char>(kUntouched));
        const std::int32_t n = g.readText(at, text.data(), size);
        const std::int32_t expected = size - 1 < static_cast<std::int32_t>(kLength) ? size - 1 : static_cast<std::int32_t>(kLength);
        std::int32_t same = 0;
        while (same < n && text[static_cast<std::size_t>(same)] == hook::TextByte(kSeed, static_cast<std::uint32_t>(same))) ++same;
        OK(n == expected && same == n && text[static_cast<std::size_t>(n)] == '\0' &&
               static_cast<unsigned char>(text[static_cast<std::size_t>(n) + 1]) == kUntouched,
           "ReadDriverText of a %u-character text with size %d: %d characters (expected %d), the first %d right, then the NUL alone",
           kLength, size, n, expected, same);
    }
    std::vector<std::uint8_t> bytes(kLength + 1, kUntouched);
    const std::int32_t m = g.readMemory(at, bytes.data(), static_cast<std::int32_t>(kLength + 1));
    std::uint32_t same = 0;
    while (same < kLength && bytes[same] == static_cast<std::uint8_t>(hook::TextByte(kSeed, same))) ++same;
    OK(m == static_cast<std::int32_t>(kLength + 1) && same == kLength && bytes[kLength] == 0,
       "ReadDriverMemory of the text and its NUL: %d bytes, the first %u right", m, same);
}

// Reads that run into memory that cannot be read stop there; wrong addresses give 0.
void TestUnreadable() {
    struct Case {
        const char* what;
        std::uint32_t bytes;  // readable bytes before the gap
        std::uint32_t skip;   // read from this far into them
        std::int32_t size;    // asked for
    } cases[] = {
        {"a short read that runs into the gap", 5000, 4990, 100},
        {"a read longer than a channel slot", 5000, 0, 10000},
        {"a large read", 300000, 0, 400000},
        {"a read that ends exactly at the gap", 4096, 96, 4000},
    };
    for (const Case& c : cases) {
        ScriptAddress("GetBioDataString", hook::kReturnEdge, 0, c.bytes, 41);
        const std::int32_t at = g.getBioDataString();
        std::vector<std::uint8_t> dest(static_cast<std::size_t>(c.size) + 16, kUntouched);
        const std::int32_t n = g.readMemory(at + static_cast<std::int32_t>(c.skip), dest.data(), c.size);
        const std::int32_t expected = static_cast<std::int32_t>(c.bytes - c.skip) < c.size ? static_cast<std::int32_t>(c.bytes - c.skip) : c.size;
        bool same = true;
        for (std::int32_t i = 0; i < n && same; ++i) same = dest[i] == hook::PatternByte(41, c.skip + static_cast<std::uint32_t>(i));
        OK(n == expected && same && dest[static_cast<std::size_t>(n)] == kUntouched,
           "ReadDriverMemory, %s: %d bytes copied, expected %d, nothing beyond", c.what, n, expected);
        // As a text: up to the pattern's first NUL, or the gap.
        std::uint32_t textEnd = c.skip;
        while (textEnd < c.bytes && hook::PatternByte(41, textEnd) != 0) ++textEnd;
        std::vector<char> text(static_cast<std::size_t>(c.size) + 1, static_cast<char>(kUntouched));
        const std::int32_t t = g.readText(at + static_cast<std::int32_t>(c.skip), text.data(), c.size + 1);
        const std::int32_t wantText = static_cast<std::int32_t>(textEnd - c.skip) < c.size ? static_cast<std::int32_t>(textEnd - c.skip) : c.size;
        OK(t == wantText && text[static_cast<std::size_t>(t)] == '\0', "ReadDriverText, %s: %d characters, expected %d", c.what, t, wantText);
    }
    const std::int32_t wrong[] = {0, 0x10, static_cast<std::int32_t>(0xFFFFFFF0u)};
    for (std::int32_t at : wrong) {
        std::vector<std::uint8_t> dest(32, kUntouched);
        OK(g.readMemory(at, dest.data(), 16) == 0 && AllAre(dest, kUntouched), "ReadDriverMemory at 0x%08X: 0, dest untouched", at);
        char text[8];
        std::memset(text, kUntouched, sizeof text);
        OK(g.readText(at, text, sizeof text) == 0 && text[0] == '\0' && static_cast<unsigned char>(text[1]) == kUntouched,
           "ReadDriverText at 0x%08X: the empty text", at);
    }
    ResetHook();
    g_hook->script.eax = 9;
    OK(g.getOEMType() == 9, "after reads of wrong addresses the driver still answers");
}

// The driver reads a block's bytes through its driver address (and nothing
// else through it): the first 256 and a hash of all.
bool DriverReads(std::int32_t address, const std::uint8_t* bytes, std::uint32_t size) {
    ScriptAddress("SetSignImage", hook::kCaptureArgument, 0, size);
    g.setSignImage(address, static_cast<std::int32_t>(size));
    const hook::Capture* c = CaptureOf("SetSignImage");
    const std::uint64_t h = hook::Hash(bytes, size);
    return c != nullptr && c->bytes == size && c->hashLow == static_cast<std::uint32_t>(h) &&
           c->hashHigh == static_cast<std::uint32_t>(h >> 32) && std::memcmp(c->first, bytes, size < 256 ? size : 256) == 0;
}
bool Meet(std::int32_t a, std::uint32_t aSize, std::int32_t b, std::uint32_t bSize) {
    const std::uint64_t x = static_cast<std::uint32_t>(a), y = static_cast<std::uint32_t>(b);
    return x < y + bSize && y < x + aSize;
}

// A block lives until it is freed, with its driver address, across new
// bindings: by uninitialize and initialize, by initialize while bound, and (in
// a 64-bit process) by initialize after the helper died. After each, the old
// addresses still lead the driver to their own blocks' bytes, both ways, and
// a block made since never meets a live block's range.
void TestBlocksKeepTheirAddress() {
    struct Kept {
        std::uint32_t size, seed;
        std::uint8_t* pointer = nullptr;
        std::int32_t address = 0;
    } kept[] = {{8192, 51}, {100000, 52}, {64, 53}};
    for (Kept& k : kept) {
        k.pointer = static_cast<std::uint8_t*>(g.alloc(static_cast<std::int32_t>(k.size), &k.address));
        if (!OK(k.pointer != nullptr, "a block of %u bytes is made", k.size)) return;
        Fill(k.pointer, k.size, k.seed);
    }
    struct Rebind {
        const char* what;
        void (*rebind)();
    } rebinds[] = {
        {"uninitialize, then initialize", [] { g.uninitialize(); OK(g.initialize() == 1, "initialize binds again"); }},
        {"initialize while bound", [] { OK(g.initialize() == 1, "initialize binds again"); }},
#ifdef _WIN64
        {"the helper died, then initialize",
         [] {
             ResetHook();
             g_hook->script.actionEntry = Entry("GetOEMType");
             g_hook->script.action = hook::kKillProcess;
             g.getOEMType();
             g_hook->script.action = hook::kNone;
             OK(g.initialize() == 1, "initialize starts a new helper");
         }},
#endif
    };
    std::uint32_t round = 0;
    for (const Rebind& r : rebinds) {
        r.rebind();
        // New blocks first, where a new helper would put them if it had not kept the old ones' places.
        std::int32_t newAddress[3] = {};
        void* made[3] = {};
        for (int i = 0; i < 3; ++i) {
            made[i] = g.alloc(static_cast<std::int32_t>(kept[i].size), &newAddress[i]);
            Fill(static_cast<std::uint8_t*>(made[i]), kept[i].size, 90 + round);
        }
        for (int i = 0; i < 3; ++i)
            for (const Kept& k : kept)
                OK(made[i] != nullptr && !Meet(newAddress[i], kept[i].size, k.address, k.size),
                   "%s: a new block at driver address 0x%08X meets no live block (0x%08X)", r.what, newAddress[i], k.address);
        for (Kept& k : kept) {
            OK(DriverReads(k.address, k.pointer, k.size), "%s: the driver, given the old driver address 0x%08X, reads that block's %u bytes",
               r.what, k.address, k.size);
            ScriptAddress("ReadPreviewImage", hook::kFillArgument, 3, k.size, k.seed + 100 + round);
            g.readPreviewImage(0, 0, 0, k.address);
            OK(PatternMatch(k.pointer, k.size, k.seed + 100 + round) == k.size,
               "%s: what the driver writes at 0x%08X reaches that block's host pointer", r.what, k.address);
            k.seed += 100 + round;
        }
        for (void* m : made) g.free(m);
        ++round;
    }
    for (Kept& k : kept) g.free(k.pointer);
}

#ifdef _WIN64
// The helper killed (a driver fault) while blocks exist: the host's blocks stay usable and freeable.
void TestHelperKilled() {
    std::int32_t address = 0;
    auto* a = static_cast<std::uint8_t*>(g.alloc(100000, &address));
    auto* b = static_cast<std::uint8_t*>(g.alloc(64, &address));
    if (!OK(a != nullptr && b != nullptr, "two blocks are made")) return;
    Fill(a, 100000, 5);
    ResetHook();
    g_hook->script.actionEntry = Entry("GetOEMType");
    g_hook->script.action = hook::kKillProcess;
    OK(g.getOEMType() == 0, "getOEMType whose helper dies returns 0");
    g_hook->script.action = hook::kNone;
    OK(PatternMatch(a, 100000, 5) == 100000, "the host's block keeps its bytes after the helper died");
    b[63] = 1;
    TestWithoutDriver("after the helper died");
    g.free(a);
    g.free(b);
    OK(g.initialize() == 1, "initialize starts a new helper");
}
#endif

// Committed private and mapped memory of a process (this one when null),
// counted from outside the system's counters: 64-bit blocks are mapped views.
std::size_t CommittedBytes(HANDLE process = nullptr) {
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION info;
    for (auto* p = static_cast<const char*>(nullptr);
         (process == nullptr ? VirtualQuery(p, &info, sizeof info) : VirtualQueryEx(process, p, &info, sizeof info)) != 0;
         p = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && (info.Type == MEM_PRIVATE || info.Type == MEM_MAPPED)) total += info.RegionSize;
        if (static_cast<const char*>(info.BaseAddress) + info.RegionSize < p) break;
    }
    return total;
}
// The same of the process that runs the driver: the helper in a 64-bit process (0 when it cannot be opened).
std::size_t DriverProcessBytes() {
#ifdef _WIN64
    HANDLE helper = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, g_hook->helperProcessId);
    if (helper == nullptr) return 0;
    const std::size_t bytes = CommittedBytes(helper);
    CloseHandle(helper);
    return bytes;
#else
    return CommittedBytes();
#endif
}

// Large reads on another thread (300 KB each: through a temporary block in a
// 64-bit process) while the host's blocks fill the table.
struct LargeReads {
    std::int32_t at = 0;
    volatile LONG stop = 0;
    LONG reads = 0, whole = 0;
    HANDLE thread = nullptr;
    static constexpr std::int32_t kBytes = 300 * 1024;

    static DWORD WINAPI Run(void* p) {
        auto& r = *static_cast<LargeReads*>(p);
        std::vector<std::uint8_t> dest(kBytes);
        do {
            const std::int32_t n = g.readMemory(r.at, dest.data(), kBytes);
            ++r.reads;
            if (n == kBytes && PatternMatch(dest.data(), kBytes, 61) == static_cast<std::size_t>(kBytes)) ++r.whole;
        } while (r.stop == 0);
        return 0;
    }
    void Start() {
        ScriptAddress("GetBioDataString", hook::kReturnEdge, 0, kBytes, 61);
        at = g.getBioDataString();
        thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    void Stop() {
        stop = 1;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
};

// The per-process limit of live blocks, which blocks of earlier bindings
// count towards; frees of what is no block (inside one, or not one at all)
// free nothing, and a block is freed once; large reads beside a full table
// take none of the host's places.
void TestLimit() {
    std::vector<std::uint8_t*> made;
    std::int32_t address = 0, firstAddress = 0;
    for (std::size_t i = 0; i < kLiveBlocks; ++i) {
        auto* b = static_cast<std::uint8_t*>(g.alloc(32, &address));
        if (b == nullptr) break;
        if (made.empty()) firstAddress = address;
        made.push_back(b);
    }
    address = 0x5A5A5A5A;
    OK(made.size() == kLiveBlocks && g.alloc(32, &address) == nullptr && address == 0, "%zu live blocks, then null and 0", made.size());
    if (made.size() != kLiveBlocks) {
        for (void* b : made) g.free(b);
        return;
    }
    // Inside a block, and no block at all: nothing is freed, and the block stays the driver's at its address.
    Fill(made[0], 32, 81);
    int notABlock = 7;
    g.free(made[0] + 16);
    g.free(&notABlock);
    OK(g.alloc(32, &address) == nullptr, "a free inside a block, or of no block, frees no place");
    OK(DriverReads(firstAddress, made[0], 32), "after them the driver still reads the block at 0x%08X", firstAddress);
    // Freed once: one place comes free, a second free of it frees nothing more.
    std::uint8_t* last = made.back();
    made.pop_back();
    g.free(last);
    g.free(last);
    void* again = g.alloc(32, &address);
    OK(again != nullptr && g.alloc(32, &address) == nullptr, "a block freed twice gives back exactly one place");
    made.push_back(static_cast<std::uint8_t*>(again));
    // Blocks live across bindings, and count towards the limit there.
    g.uninitialize();
    const ULONGLONG start = GetTickCount64();
    OK(g.initialize() == 1, "initialize binds again with %zu live blocks", kLiveBlocks);
    std::printf("initialize with %zu live blocks: %llu ms\n", kLiveBlocks, static_cast<unsigned long long>(GetTickCount64() - start));
    OK(g.alloc(32, &address) == nullptr, "after a new binding the %zu live blocks still fill the limit", kLiveBlocks);
    OK(DriverReads(firstAddress, made[0], 32), "after it the driver reads the first block at its old address 0x%08X", firstAddress);

    // One place free, with large reads running: the host gets it every time.
    g.free(made.back());
    made.pop_back();
    LargeReads reads;
    reads.Start();
    int got = 0;
    constexpr int kTries = 100;
    for (int i = 0; i < kTries; ++i) {
        void* b = g.alloc(32, &address);
        got += b != nullptr;
        g.free(b);
        if (i % 10 == 0) Sleep(1);  // let the reads interleave
    }
    reads.Stop();
    OK(got == kTries, "with %zu blocks held and 300 KB reads beside, the last place is the host's %d times of %d", kLiveBlocks - 1, got, kTries);
    OK(reads.reads > 0 && reads.whole == reads.reads, "the %ld large reads beside a full table each return their bytes (%ld whole)",
       reads.reads, reads.whole);
    for (void* b : made) g.free(b);
}

// A soak: 1,000 blocks made and freed across four new bindings, half freed
// in the binding that made them and half in the next, after which handles and
// committed memory, private and mapped, are where they were, here and in the
// process that runs the driver (whose blocks are its views in a 64-bit process).
void TestSoak() {
    // Half freed now, the rest after a new binding.
    auto round = [](int blocks) {
        std::vector<void*> live;
        std::int32_t a = 0;
        for (int i = 0; i < blocks; ++i) {
            auto* b = static_cast<std::uint8_t*>(g.alloc(16384 + i, &a));
            if (b != nullptr) b[0] = 1;
            live.push_back(b);
        }
        for (int i = 0; i < blocks / 2; ++i) g.free(live[static_cast<std::size_t>(i)]);
        g.uninitialize();
        g.initialize();
        for (int i = blocks / 2; i < blocks; ++i) g.free(live[static_cast<std::size_t>(i)]);
        return live.size();
    };
    round(250);  // warm: one round of the same work first
    g.uninitialize();
    g.initialize();
    const std::size_t handles = counts::Handles(), bytes = CommittedBytes(), driverBytes = DriverProcessBytes();
    std::size_t made1000 = 0;
    for (int binding = 0; binding < 4; ++binding) made1000 += round(250);
    const std::size_t handlesAfter = counts::Handles(), bytesAfter = CommittedBytes(), driverBytesAfter = DriverProcessBytes();
    std::printf("soak: 1,000 blocks over four bindings; handles %zu before, %zu after; committed memory %zu KB before, %zu KB after;"
                " in the driver's process %zu KB before, %zu KB after\n",
                handles, handlesAfter, bytes / 1024, bytesAfter / 1024, driverBytes / 1024, driverBytesAfter / 1024);
    OK(made1000 == 1000, "1,000 blocks made across four bindings");
    OK(handlesAfter <= handles + 2, "handles: %zu before, %zu after", handles, handlesAfter);
    OK(bytesAfter <= bytes + 512 * 1024, "committed memory: %zu KB before, %zu KB after", bytes / 1024, bytesAfter / 1024);
    OK(driverBytes > 0 && driverBytesAfter <= driverBytes + 512 * 1024, "committed memory of the driver's process: %zu KB before, %zu KB after",
       driverBytes / 1024, driverBytesAfter / 1024);
}

// Blocks made, filled, read back and freed on a second thread while the first calls the driver.
DWORD WINAPI BlockWorker(void* failures) {
    for (int i = 0; i < 100; ++i) {
        std::int32_t address = 0;
        auto* b = static_cast<std::uint8_t*>(g.alloc(3000 + i, &address));
        std::uint8_t back[4096];
        if (b != nullptr) Fill(b, 3000, static_cast<std::uint32_t>(i));
        if (b == nullptr || g.readMemory(address, back, 3000) != 3000 || PatternMatch(back, 3000, static_cast<std::uint32_t>(i)) != 3000)
            InterlockedIncrement(static_cast<LONG*>(failures));
        g.free(b);
    }
    return 0;
}
void TestTwoThreads() {
    ResetHook();
    g_hook->script.eax = 3;
    LONG failures = 0;
    HANDLE t = CreateThread(nullptr, 0, BlockWorker, &failures, 0, nullptr);
    int wrong = 0;
    for (int i = 0; i < 200; ++i) wrong += g.getOEMType() != 3;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    OK(failures == 0 && wrong == 0, "blocks on one thread (%ld failures) beside driver calls on another (%d wrong)", failures, wrong);
}

}  // namespace

int main() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    setvbuf(stdout, nullptr, _IONBF, 0);
    OpenHookMemory();
#ifndef _WIN64
    SetDllDirectoryA(DriverDir().c_str());  // the adapter finds the stand-in by its plain name
#endif
    if (!g.Load()) return check::Summary("shared_block_tests");
    ResetHook();
    TestWithoutDriver("before initialize");
    OK(g.initialize() == 1, "initialize binds the stand-in");
    // First, while the driver's process holds little else: a new one would put new blocks where these are.
    TestBlocksKeepTheirAddress();
    TestRefusedArguments();
    TestBlockShape();
    TestBytesBothWays();
    TestReadBack();
    TestLongText();
    TestUnreadable();
    TestTwoThreads();
#ifdef _WIN64
    TestHelperKilled();
#endif
    TestLimit();
    TestSoak();
    g.uninitialize();
    TestWithoutDriver("after uninitialize");
    return check::Summary("shared_block_tests");
}
