// The 64-bit exports of the entries, expanded from the rows of the entry
// list: each sends its arguments through the calling thread's slot to the
// helper, which calls the 32-bit export of the same name, and copies back
// what that export wrote. Without a helper bound each returns its value
// without a driver and touches nothing.
#include <cstdint>

#include "protocol/marshal.h"
#include "remote/session.h"

namespace kevra::remote {

template <std::size_t Position, Result R, std::int32_t WithoutDriver, class... K>
inline ResultType<R> Call(typename K::CType... p) noexcept {
    static_assert(Position < kEntryCount);
    if (!Bound()) return WithoutDriverResult<R, WithoutDriver>();
    Lease lease;
    protocol::Slot* s = lease.slot();
    if (s == nullptr) return WithoutDriverResult<R, WithoutDriver>();
    [[maybe_unused]] protocol::Writer arguments{s->arguments};
    (protocol::Wire<K>::Put(arguments, p), ...);
    if (!lease.Exchange(static_cast<std::uint32_t>(Position))) return WithoutDriverResult<R, WithoutDriver>();
    [[maybe_unused]] protocol::Reader results{s->results};
    (protocol::Wire<K>::Take(results, p), ...);
    if constexpr (R != Result::None) return s->result;
}

}  // namespace kevra::remote

// Plain rows: the call through the helper.
#define KEVRA_REMOTE_Plain(idx, entry, name, result, nodrv, kinds)                                         \
    extern "C" KEVRA_RESULT_TYPE_##result KEVRA_CALL KEVRA_##name(KEVRA_PARAMS kinds) {                    \
        return ::kevra::remote::Call<(idx) - 1, ::kevra::Result::result, (nodrv) KEVRA_KINDS kinds>(KEVRA_ARGS kinds); \
    }
// Own rows: written out below.
#define KEVRA_REMOTE_Own(...)
#define KEVRA_REMOTE_ROW(idx, entry, name, result, nodrv, shape, kinds) \
    KEVRA_REMOTE_##shape(idx, entry, name, result, nodrv, kinds)
// Handler registration: a 32-bit driver cannot call a 64-bit host's function,
// so these do nothing here (the header marks them deprecated for 64-bit hosts).
#define KEVRA_REMOTE_HANDLER(idx, entry, name, result, nodrv, shape, kinds)                   \
    static_assert(::kevra::Result::result == ::kevra::Result::None);                          \
    extern "C" void KEVRA_CALL KEVRA_##name(KEVRA_PARAMS kinds) { static_cast<void>(KEVRA_ARGS kinds); }

#define KEVRA_FAMILY_CONNECTION KEVRA_REMOTE_ROW
#define KEVRA_FAMILY_CAPTURE KEVRA_REMOTE_ROW
#define KEVRA_FAMILY_EVENTS KEVRA_REMOTE_HANDLER
#define KEVRA_FAMILY_DISPLAY KEVRA_REMOTE_ROW
#define KEVRA_FAMILY_SECURITY KEVRA_REMOTE_ROW
#define KEVRA_FAMILY_SETTINGS KEVRA_REMOTE_ROW
#define KEVRA_FAMILY_SCRIPTS KEVRA_REMOTE_ROW
#define KEVRA_FAMILY_OBJECTS KEVRA_REMOTE_ROW
#define KEVRA_FAMILY_LIFECYCLE KEVRA_REMOTE_ROW
#include "bridge/family.inc"

// The first text is read in full here, since the route suffix may follow any
// number of characters; what crosses is at most its first 255 characters and
// whether the suffix was there (then without it). The helper's KEVRA_configurePad
// applies the same rule to the same text.
extern "C" int32_t KEVRA_CALL KEVRA_configurePad(const char* p1, int32_t p2, int32_t p3, int32_t p4, char* p5) {
    using namespace kevra;
    using namespace kevra::protocol;
    if (!remote::Bound()) return 0;
    remote::Lease lease;
    Slot* s = lease.slot();
    if (s == nullptr) return 0;
    std::size_t n = TextLength(p1);
    const bool route = EndsWithCheckConnectedPadSuffix(p1, n);
    if (route) n -= kCheckConnectedPadSuffixLength;
    Writer arguments{s->arguments};
    // Its flags, then the measured text (without the suffix) cut to 255 characters.
    arguments.U8(static_cast<std::uint8_t>(p1 == nullptr ? 0 : n > kTextMax ? kPresent | kLonger : kPresent));
    MeasuredTextToShortString(arguments.p, p1, n);
    arguments.p += 1 + arguments.p[0];
    Wire<kinds::I32>::Put(arguments, p2);
    Wire<kinds::I32>::Put(arguments, p3);
    Wire<kinds::I32>::Put(arguments, p4);
    Wire<kinds::StrIO>::Put(arguments, p5);
    constexpr std::uint32_t kPlain = static_cast<std::uint32_t>(EntryPosition("configurePad"));
    if (!lease.Exchange(route ? static_cast<std::uint32_t>(kOpConfigurePadRoute) : kPlain)) return 0;
    Reader results{s->results};
    Wire<kinds::StrIO>::Take(results, p5);
    return s->result;
}
