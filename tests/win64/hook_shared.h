// Shared memory between the stand-in's hook DLL, which runs in the driver's
// process (the 32-bit helper, or a 32-bit test program that exports no hook
// of its own), and the test that scripts it and reads what the driver
// received. Fields are 32-bit or bytes: one layout on both sides.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "standin/standin.h"

namespace hook {

// The environment variables that lead the stand-in to the hook and the hook to its memory.
inline constexpr char kDllVariable[] = "KEVRA_STANDIN_HOOK_DLL";
inline constexpr char kMappingVariable[] = "KEVRA_STANDIN_HOOK_MAPPING";

enum Action : std::uint32_t {
    kNone = 0,
    kKillProcess = 1,    // the entry ends its process at once, as a driver fault would
    kWaitForEntry = 2,   // the entry returns only once entry `waitFor` has been called (or after 30 s)
    kDelay = 3,          // the entry returns after Shared::delayMilliseconds
};

// What the driver does with addresses, from inside entry `entry` (1-based),
// as a driver that reads or fills host memory, or hands back its own, would.
enum AddressKind : std::uint32_t {
    kNoAddress = 0,
    kFillArgument = 1,     // writes `bytes` pattern bytes (PatternByte with `seed`) at the address in driver argument `arg`
    kCaptureArgument = 2,  // reads `bytes` bytes at that address into the call's capture
    kReturnText = 3,       // returns the address of its own NUL-terminated copy of the script's text
    kReturnEdge = 4,       // returns the address of `bytes` pattern bytes that end where a no-access page begins
    kReturnLongText = 5,   // returns the address of a text of `bytes` TextByte characters (with `seed`) and its NUL
};
struct AddressScript {
    std::uint32_t entry;
    std::uint32_t kind;
    std::uint32_t arg;     // 0-based driver argument: EAX, EDX, ECX, then the stack
    std::uint32_t bytes;
    std::uint32_t seed;
};
// What kCaptureArgument found: the first 256 bytes and a hash of them all.
struct Capture {
    std::uint32_t bytes;
    std::uint32_t hashLow, hashHigh;
    std::uint8_t first[256];
};

// The pattern the driver writes and the tests compare with: byte i of the pattern of `seed`.
inline std::uint8_t PatternByte(std::uint32_t seed, std::uint32_t i) {
    std::uint32_t x = seed + i * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    return static_cast<std::uint8_t>(x >> 24);
}
// Character i of the long text of `seed`: printable, never a NUL.
inline char TextByte(std::uint32_t seed, std::uint32_t i) { return static_cast<char>(0x21 + PatternByte(seed, i) % 0x5E); }
// 64-bit FNV-1a of n bytes.
inline std::uint64_t Hash(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

struct Script {
    std::uint32_t eax;
    std::uint32_t writeText;
    std::uint8_t text[256];
    std::uint32_t writeRecord;
    std::uint8_t record[20];
    std::uint32_t actionEntry;  // 1-based entry the action applies to
    std::uint32_t action;
    std::uint32_t waitFor;      // 1-based entry
};

inline constexpr std::uint32_t kMaxCalls = 16;

struct Shared {
    Script script;
    volatile LONG count;             // calls made since the test last reset it
    std::uint32_t helperProcessId;   // the process the hook was loaded into
    volatile LONG perEntry[128];     // calls per 1-based entry
    StandinCall calls[kMaxCalls];    // the first kMaxCalls calls
    Capture captures[kMaxCalls];     // what kCaptureArgument found in each of them
    AddressScript address;           // what the driver does with addresses
    std::uint32_t delayMilliseconds;  // for kDelay (after the fields whose places the .NET and Node.js hosts name)
};
// The offsets the host programs in other languages write and read.
static_assert(offsetof(Shared, count) == 300 && offsetof(Shared, calls) == 820 && sizeof(StandinCall) == 2144 &&
              offsetof(Shared, captures) == 35124 && sizeof(Capture) == 268 && offsetof(Shared, address) == 39412);
static_assert(alignof(StandinCall) == 4 && alignof(Script) == 4 && alignof(Shared) == 4,
              "fields of 32 bits at most: one layout in the 32-bit hook and the 64-bit test");

// For the test that scripts the hook: makes the shared memory under a name
// no other run uses and names it, and the hook DLL, in the environment, where
// the stand-in finds them (in this process, or in a helper started from it).
inline Shared* CreateShared(const char* prefix, const std::string& hookDll) {
    char name[96];
    std::snprintf(name, sizeof name, "%s-%lu-%llu", prefix, GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()));
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Shared), name);
    SetEnvironmentVariableA(kMappingVariable, name);
    SetEnvironmentVariableA(kDllVariable, hookDll.c_str());
    return m == nullptr ? nullptr : static_cast<Shared*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared)));
}

}  // namespace hook
