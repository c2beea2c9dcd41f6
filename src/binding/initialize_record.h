// What the last KEVRA_initialize did, step by step: each load attempt with
// the loader's error code, the entries a loaded library lacked, and each
// registry read with what it held. KEVRA_initialize fills it from what it
// sees anyway (no further loader call, registry open or file read); the
// report (initialize_report.h) turns it into text later and works out the
// rest then. Every field has a fixed width, so that the 32-bit helper can
// hand its record to the 64-bit adapter through the channel unchanged.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kevra::report {

static_assert(sizeof(wchar_t) == 2, "UTF-16 in both architectures");

inline constexpr std::uint32_t kPathChars = 260;  // a path in UTF-16 with its NUL (MAX_PATH)
inline constexpr std::uint32_t kMaxAttempts = 4;  // two tries, each the plain name and the registry's path
inline constexpr std::uint32_t kMaxRegistryReads = 2;
inline constexpr std::uint32_t kShownMissing = 5;  // entry names kept of a library that lacks some

// How a load attempt named the library.
enum class Source : std::uint32_t {
    kPlainName = 0,     // "kevra.dll", by the process's search order
    kRegistryPath = 1,  // the path composed from the registry value (ANSI)
    kSetPath = 2,       // the file named by KEVRAD2C_SetDriverPath (UTF-16, absolute)
};
// What became of it.
enum class Outcome : std::uint32_t {
    kNotLoaded = 0,  // the loader failed: error holds its code
    kIncomplete = 1, // loaded, lacked entries, unloaded again
    kBound = 2,      // loaded with every entry: the driver
};

struct LoadAttempt {
    Source source;
    Outcome outcome;
    std::uint32_t error;          // GetLastError() after a failed load, else 0
    std::uint32_t missingCount;   // entries the library lacked
    std::uint16_t missing[kShownMissing];  // the first of them, as positions in the entry list
    std::uint16_t reserved;
    wchar_t asked[kPathChars];    // what the loader was given
    wchar_t file[kPathChars];     // the module's file when it loaded ("" otherwise)
};

// The registry value as KEVRA_initialize read it (driver_location::Lookup's outcomes).
struct RegistryRead {
    std::uint32_t outcome;  // driver_location::Lookup
    std::int32_t error;     // the registry function's result
    std::uint32_t length;   // bytes of text
    char text[kPathChars];  // the value's bytes (ANSI), not NUL-terminated
};

enum class State : std::uint32_t {
    kNever = 0,       // KEVRA_initialize has not run in this process
    kRan = 1,         // it ran: the attempts below
    kTurnedAway = 2,  // it was called from inside FinalizeDLL while unbinding, and did nothing
};

inline constexpr std::uint8_t kRegistryStep = 0x80;

struct InitializeRecord {
    State state;
    std::int32_t result;
    std::uint32_t attemptCount;
    std::uint32_t registryCount;
    std::uint32_t codePage;  // GetACP() of the process that ran it
    std::uint32_t stepCount;
    // The steps in the order they were taken: an attempt's index, or
    // kRegistryStep plus a registry read's index.
    std::uint8_t steps[kMaxAttempts + kMaxRegistryReads + 2];
    LoadAttempt attempts[kMaxAttempts];
    RegistryRead registry[kMaxRegistryReads];
};
static_assert(sizeof(LoadAttempt) == 1068 && sizeof(RegistryRead) == 272 &&
                  sizeof(InitializeRecord) == 32 + 4 * 1068 + 2 * 272,
              "one layout for both architectures");

}  // namespace kevra::report
