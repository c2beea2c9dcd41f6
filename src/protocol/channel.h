// The channel between the 64-bit kevrad2c.dll and its 32-bit helper process,
// included by both sides: one block of shared memory with one slot per host
// thread that calls, and a pair of events per slot. No handle of the channel
// is ever inheritable: the host starts the helper suspended and duplicates
// the handles into it before it runs, and the block names the helper's
// values for the helper alone (the host uses its own). A slot holds
// one request or one reply at a time; each side spins briefly on the slot's
// sequence words, then blocks on the slot's event, so an idle pair uses no
// CPU. Every field is 32 bits, UTF-16 characters or bytes, so both
// architectures see one layout.
//
// A request and its reply each begin on a cache line of their own, written by
// one side only, and pack their arguments and results one after another from
// there: a call with numbers, a short text or a record moves one line each
// way, as a bare round trip does. (A line that both sides write, or a second
// line per call, costs a transfer between the processors each time.)
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "binding/initialize_record.h"

namespace kevra::protocol {

inline constexpr std::uint32_t kMagic = 0x4B324348;  // "K2CH"
inline constexpr std::uint32_t kVersion = 4;
inline constexpr std::uint32_t kSlots = 16;      // host threads served at once; more share the overflow slot
inline constexpr std::uint32_t kOverflowSlot = kSlots - 1;
inline constexpr std::uint32_t kMaxParams = 6;
inline constexpr std::uint32_t kTextBytes = 256;
inline constexpr std::uint32_t kTextMax = 255;
inline constexpr std::uint32_t kPathBytes = 260;  // a path the 32-bit adapter keeps in the ANSI code page
inline constexpr std::uint32_t kPathChars = 260;  // a path in UTF-16, with its NUL
static_assert(sizeof(wchar_t) == 2, "UTF-16 in both architectures");

// Operations besides the entries, whose operation number is their 0-based
// position in the entry list (0 to 122).
enum Op : std::uint32_t {
    kOpInitialize = 0x100,      // KEVRA_initialize in the helper; result 1 or 0
    kOpUninitialize = 0x101,    // KEVRA_uninitialize; the helper ends after the reply
    kOpPing = 0x102,            // nothing: the bare round trip
    kOpClose = 0x103,           // the host thread owning the slot has ended; its server thread ends
    kOpConfigurePadRoute = 0x104,  // KEVRA_configurePad whose first text ended in the route suffix
};

// The flags byte in front of a text, buffer or record argument.
inline constexpr std::uint8_t kPresent = 1;   // the host passed a non-null address
inline constexpr std::uint8_t kLonger = 2;    // the host's text went on past its 255th character

// Slot::state as the host claims and releases slots.
enum SlotState : std::uint32_t { kFree = 0, kClaimed = 1, kServed = 2 };

// Bytes of a request's arguments at most: a text is its flags, its length
// byte and up to 255 characters; a number 4 bytes; a buffer or record its flags.
inline constexpr std::size_t kArgumentBytes = 1588;
// Bytes of a reply's results at most: each text or record written back is a
// 2-byte length and at most 256 bytes.
inline constexpr std::size_t kResultBytes = 1588;
static_assert(kArgumentBytes >= kMaxParams * (2 + kTextMax) && kResultBytes >= kMaxParams * (2 + kTextBytes));

struct alignas(64) Slot {
    // Written by the host.
    volatile LONG request;        // sequence number of the last request posted by the host
    volatile LONG clientBlocked;  // the host's thread is blocked (or about to block) on replyEvent
    std::uint32_t op;
    std::uint8_t arguments[kArgumentBytes];
    // Written by the helper.
    alignas(64) volatile LONG reply;  // sequence number of the last reply posted by the helper
    volatile LONG serverBlocked;      // the helper's thread is blocked (or about to block) on requestEvent
    std::int32_t result;
    std::uint8_t results[kResultBytes];
    // Set up once, and changed as host threads come and go.
    alignas(64) volatile LONG state;  // SlotState
    std::uint32_t requestEvent;       // the helper's handle values; the host uses its own
    std::uint32_t replyEvent;
};
static_assert(offsetof(Slot, arguments) == 12 && offsetof(Slot, reply) == 1600 && offsetof(Slot, results) == 1612 &&
                  offsetof(Slot, state) == 3200 && sizeof(Slot) == 3264,
              "slot layout is the same for both architectures");
static_assert(alignof(Slot) == 64);

struct alignas(64) Header {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t slotCount;
    std::uint32_t size;                 // bytes of the whole block
    std::uint32_t helperProcessId;      // the helper the block was made for, which finds it by this among its handles
    std::uint32_t spawnEvent;           // the helper's handle value: a slot was claimed and waits for a server thread
    volatile LONG helperThreads;        // server threads the helper runs, main thread included
    std::uint32_t driverCodePage;       // the helper's ANSI code page, written with its initialize reply
    wchar_t hostFolder[kPathChars];     // the host program's folder, searched first for the driver
    wchar_t boundDriver[kPathChars];    // the file of the driver the helper bound ("" when none)
    char driverPath[kPathBytes];        // the driver path the previous helper was left with ("" at first)
    wchar_t driverFile[kPathChars];     // the absolute file the host named ("": the usual search)
    // The account of the helper's KEVRA_initialize, written before its reply:
    // fixed in size, read by the host only after the reply, and checked there.
    report::InitializeRecord record;
};
static_assert(offsetof(Header, hostFolder) == 32 && offsetof(Header, boundDriver) == 552 &&
              offsetof(Header, driverPath) == 1072 && offsetof(Header, driverFile) == 1332 &&
              offsetof(Header, record) == 1852 && sizeof(Header) == 6720);

struct Block {
    Header header;
    Slot slots[kSlots];
};
static_assert(sizeof(Block) == 6720 + 16 * 3264 && offsetof(Block, slots) == 6720);

// How long a side spins on the sequence words before it blocks on the event.
inline constexpr std::uint32_t kSpinMicroseconds = 40;

inline HANDLE AsHandle(std::uint32_t value) noexcept {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}
inline std::uint32_t HandleValue(HANDLE h) noexcept {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
}

// Spins until *word equals target, for at most kSpinMicroseconds; true when
// it did. The clock is read only once a first burst of checks has not seen
// it: a reply that comes at once costs no clock reads (which are calls into
// the system, and slow under emulation).
inline bool SpinFor(const volatile LONG* word, LONG target) noexcept {
    for (int i = 0; i < 256; ++i) {
        if (*word == target) {
            __asm__ __volatile__("" ::: "memory");  // what the other side wrote before it is read after
            return true;
        }
        YieldProcessor();
    }
    LARGE_INTEGER freq, start, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    const LONGLONG limit = freq.QuadPart * kSpinMicroseconds / 1000000;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (*word == target) {
                __asm__ __volatile__("" ::: "memory");
                return true;
            }
            YieldProcessor();
        }
        QueryPerformanceCounter(&now);
        if (now.QuadPart - start.QuadPart > limit) break;
    }
    const bool seen = *word == target;
    __asm__ __volatile__("" ::: "memory");
    return seen;
}

// Waits until *word equals target: spins, then announces it blocks and waits
// on event (or on other, a process whose end also ends the wait), for at
// most milliseconds in all. The other side sets the event only when it sees
// the announcement, so a reply that lands while this side spins costs no
// event at all. Returns false when other ended first or the time ran out.
inline bool AwaitSequence(const volatile LONG* word, LONG target, volatile LONG* blocked, HANDLE event,
                          HANDLE other, DWORD milliseconds = INFINITE) noexcept {
    if (SpinFor(word, target)) return true;
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        InterlockedExchange(blocked, 1);  // full barrier: the check below sees a post made before it
        if (*word == target) {
            InterlockedExchange(blocked, 0);
            return true;
        }
        const ULONGLONG now = GetTickCount64();
        const DWORD left = milliseconds == INFINITE ? INFINITE : now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        const HANDLE handles[2] = {event, other};
        const DWORD r = WaitForMultipleObjects(other != nullptr ? 2 : 1, handles, FALSE, left);
        InterlockedExchange(blocked, 0);
        if (*word == target) return true;
        if (r != WAIT_OBJECT_0) return false;  // the other process ended, the time ran out, or the wait failed
        // A wake-up left over from an earlier round: wait again.
    }
}

// Publishes sequence number value and wakes the other side if it blocks.
// The other side's flag is only read unless it is set: writing it would take
// its cache line from the other side on every call.
inline void PostSequence(volatile LONG* word, LONG value, volatile LONG* blocked, HANDLE event) noexcept {
    InterlockedExchange(word, value);  // full barrier: the payload is visible first, the flag read after
    if (*blocked != 0 && InterlockedExchange(blocked, 0) != 0) SetEvent(event);
}

}  // namespace kevra::protocol
