// The 64-bit adapter's side of the channel: the helper process it started,
// the slot each host thread talks through, and one round trip.
#pragma once

#include <windows.h>

#include <cstdint>

#include "binding/initialize_record.h"
#include "protocol/channel.h"

namespace kevra::remote {

// The module whose folder holds the helper (null: the program's), set up once
// before any call; ThreadEnds at each thread's end (under the loader lock: it
// never waits long, and leaves the slot to a lifecycle call that runs at the
// same time); Detach when unloaded.
bool Attach(HMODULE self) noexcept;
void ThreadEnds() noexcept;
void Detach(bool processEnds) noexcept;

// How the last KEVRA_initialize went with the helper, for diagnostics.
enum class StartFailure {
    kNone,
    kMissing,           // no helper file beside the DLL
    kNotX86,            // the file is not a 32-bit x86 program
    kNotStarted,        // the system refused to start it
    kNoChannel,         // it started but never opened the channel (it ended, or hangs)
    kSetup,             // the channel could not be set up in this process
};
struct StartReport {
    wchar_t helperPath[MAX_PATH];   // "" when the folder names are too long
    StartFailure kind;
    const char* failure;   // null when the helper started; else why not
    DWORD error;           // the system's error code where one applies
    wchar_t boundDriver[MAX_PATH];  // the driver file the helper bound ("" when none)
    std::uint32_t voidBlocks;       // live shared blocks that are void after it
    bool ran;                       // KEVRA_initialize has run in this process
    bool answered;                  // the helper answered its initialize: record and codePage hold its account
    std::uint32_t codePage;         // the helper's ANSI code page
    report::InitializeRecord record;
};
const StartReport& LastStart() noexcept;

// The file the next helpers load instead of searching ("" for the usual search):
// an absolute UTF-16 path, handed to each helper at its start.
void SetDriverFile(const wchar_t* absolutePath) noexcept;

// True while a helper runs with a driver bound.
bool Bound() noexcept;
// The helper process (null when none runs), and which helper it is: each
// KEVRA_initialize starts the next.
HANDLE HelperProcess() noexcept;
std::uint32_t Generation() noexcept;

// Held (shared) by the shared-block functions while they make, free or read
// through blocks: KEVRA_initialize and KEVRA_uninitialize (which hold it
// alone) wait for them, and they for those, so that a block is never made
// by one helper and recorded for the next, and the blocks a new helper
// must map do not change while it maps them.
class BlocksLock {
public:
    BlocksLock() noexcept;
    ~BlocksLock();
    BlocksLock(const BlocksLock&) = delete;
    BlocksLock& operator=(const BlocksLock&) = delete;
};

// For KEVRA_initialize alone, once a new helper runs and before any host
// thread can reach it: the slot of the helper's main thread, and one round
// trip on it (false when the helper ended).
protocol::Slot* FirstSlot() noexcept;
bool ExchangeFirst(std::uint32_t op) noexcept;

// The calling thread's slot for the duration of one call; released (the
// overflow slot's lock) when it goes out of scope. Null when no helper runs.
class Lease {
public:
    Lease() noexcept;
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    protocol::Slot* slot() const noexcept { return slot_; }
    // Posts the request in the slot as operation op and waits for the reply;
    // false when the helper ended first (it is then taken as gone for good).
    bool Exchange(std::uint32_t op) noexcept;

private:
    protocol::Slot* slot_ = nullptr;
    std::uint32_t index_ = 0;
    bool shared_ = false;
};

}  // namespace kevra::remote
