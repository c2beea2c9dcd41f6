// Shared memory between the stand-in's hook DLL, which runs inside the
// 32-bit helper, and the 64-bit test that scripts it and reads what the
// driver received. Fields are 32-bit or bytes: one layout on both sides.
#pragma once

#include <windows.h>

#include <cstdint>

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
    std::uint32_t delayMilliseconds;  // for kDelay (after the fields whose places the .NET and Node.js hosts name)
};
static_assert(alignof(StandinCall) == 4 && alignof(Script) == 4 && alignof(Shared) == 4,
              "fields of 32 bits at most: one layout in the 32-bit hook and the 64-bit test");

}  // namespace hook
