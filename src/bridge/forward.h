// The common steps of an export: the bound-driver guard, the conversion of
// each C parameter into its driver arguments, one call of the entry in the
// driver register convention, the copy-back of texts and records, and the
// widened result. Every buffer lives on the export's stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "binding/binding.h"
#include "bridge/records.h"
#include "bridge/register_call.h"
#include "bridge/short_string.h"
#include "kevrad2c.h"

namespace kevra::bridge {

// The driver arguments of one call, in order. Filled in the export, so that
// once inlined each argument's place is known and no count is kept at run
// time; only the stack arguments are stored, for the call to read.
struct ArgList {
    std::uint32_t values[kMaxDriverArgs] = {};  // the first three are zero when unused
    std::uint32_t count = 0;
    void Push(std::uint32_t v) noexcept { values[count++] = v; }
    void Push(const void* p) noexcept { Push(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p))); }
    // The call of the entry at Position with the Count arguments pushed.
    template <std::size_t Position, std::size_t Count>
    std::uint32_t Call() const noexcept {
        static_assert(Count <= kMaxDriverArgs);
        if constexpr (Count <= 3) {
            return RegisterCall<Position, 0>(values[0], values[1], values[2], nullptr);
        } else {
            // A copy of their own, so that the list itself stays in registers.
            std::uint32_t onStack[Count - 3];
            for (std::size_t i = 0; i < Count - 3; ++i) onStack[i] = values[3 + i];
            return RegisterCall<Position, Count - 3>(values[0], values[1], values[2], onStack);
        }
    }
};

inline constexpr std::uint32_t kOpenStringMax = kShortStringMax;

// One slot per C parameter kind: built from the caller's value before the
// call, pushes its driver arguments, copies back after the call.
namespace kinds {

struct I32 {
    using CType = std::int32_t;
    std::uint32_t value;
    explicit I32(CType p) noexcept : value(static_cast<std::uint32_t>(p)) {}
    void Push(ArgList& a) const noexcept { a.Push(value); }
    void Finish() const noexcept {}
};

struct Byte {
    using CType = std::int32_t;
    std::uint32_t value;
    explicit Byte(CType p) noexcept : value(static_cast<std::uint32_t>(p) & 0xFFu) {}
    void Push(ArgList& a) const noexcept { a.Push(value); }
    void Finish() const noexcept {}
};

struct Str {
    using CType = const char*;
    ShortString text;
    explicit Str(CType p) noexcept { CStrToShortString(text, p); }
    // A text whose length the export has already measured is not scanned again.
    explicit Str(MeasuredText p) noexcept { MeasuredTextToShortString(text, p.text, p.length); }
    void Push(ArgList& a) const noexcept { a.Push(text); }
    void Finish() const noexcept {}
};

// The caller's text, handed as an open short string and copied back.
struct StrIO {
    using CType = char*;
    char* caller;
    ShortString text;
    explicit StrIO(CType p) noexcept : caller(p) { CStrToShortString(text, p); }
    void Push(ArgList& a) const noexcept {
        a.Push(text);
        a.Push(kOpenStringMax);
    }
    void Finish() const noexcept { ShortStringToCStr(caller, text); }
};

// A zero-filled result buffer: an entry that writes nothing leaves the empty string.
struct Out {
    using CType = char*;
    char* caller;
    ShortString text{};
    explicit Out(CType p) noexcept : caller(p) {}
    void Push(ArgList& a) const noexcept { a.Push(text); }
    void Finish() const noexcept { ShortStringToCStr(caller, text); }
};

struct OpenOut : Out {
    using Out::Out;
    void Push(ArgList& a) const noexcept {
        a.Push(text);
        a.Push(kOpenStringMax);
    }
};

// The export's own driver-layout record, cleared so that an entry that fills
// nothing hands the host zeros rather than stack contents.
template <class HostRecord, class DriverRecord>
struct Rec {
    using CType = HostRecord*;
    HostRecord* caller;
    DriverRecord record{};
    explicit Rec(CType p) noexcept : caller(p) {}
    void Push(ArgList& a) const noexcept { a.Push(&record); }
    void Finish() const noexcept {
        if (caller != nullptr) CopyRecord(caller, record);
    }
};
using SensorRec = Rec<SensorSizeRecord, DriverSensorSizeRecord>;
using StopRec = Rec<ReadStopRecord, DriverReadStopRecord>;
using FrameRec = Rec<FrameRecord, DriverFrameRecord>;

}  // namespace kinds

// The slots of one call, built in parameter order.
template <class... K>
struct Slots {
    explicit Slots() noexcept = default;
    void Push(ArgList&) const noexcept {}
    void Finish() const noexcept {}
};
template <class K, class... Rest>
struct Slots<K, Rest...> {
    K head;
    Slots<Rest...> tail;
    template <class P, class... PRest>
    explicit Slots(P p, PRest... rest) noexcept : head(p), tail(rest...) {}
    void Push(ArgList& a) const noexcept {
        head.Push(a);
        tail.Push(a);
    }
    void Finish() const noexcept {
        head.Finish();
        tail.Finish();
    }
};

template <Result R>
constexpr ResultType<R> Widen([[maybe_unused]] std::uint32_t eax) noexcept {
    if constexpr (R == Result::Bool) return static_cast<std::int8_t>(eax & 0xFFu);
    else if constexpr (R == Result::Int32) return static_cast<std::int32_t>(eax);
}


// Calls the entry at Position of the entry list with plain 32-bit arguments.
template <std::size_t Position, class... V>
inline std::uint32_t CallEntry(V... values) noexcept {
    static_assert(sizeof...(V) == kEntryList[Position].DriverArgCount());
    ArgList args;
    (args.Push(static_cast<std::uint32_t>(values)), ...);
    return args.Call<Position, sizeof...(V)>();
}

// The common steps over the row at Position, whose parameter kinds are K. A
// parameter is the C value of its kind, or a MeasuredText for a Str.
template <std::size_t Position, Result R, std::int32_t WithoutDriver, class... K, class... P>
inline ResultType<R> Forward(P... p) noexcept {
    static_assert(Position < kEntryCount);
    static_assert(sizeof...(K) == sizeof...(P));
    if (g_hDriver == nullptr) return WithoutDriverResult<R, WithoutDriver>();
    Slots<K...> slots{p...};
    ArgList args;
    slots.Push(args);
    const std::uint32_t eax = args.Call<Position, kEntryList[Position].DriverArgCount()>();
    slots.Finish();
    return Widen<R>(eax);
}

}  // namespace kevra::bridge

// ---- Expansion of entry-list rows into exports -------------------------------

#include "bridge/row_expansion.h"

// An export is built of the common steps whole, as a hand-written one would
// be: at -Os GCC would otherwise keep the small steps as calls of their own.
// (At -O0 they stay calls, to step through.) Every export made of them says so.
#define KEVRA_FLAT __attribute__((flatten))

// Every row: <export>Direct, the common steps over the row, for a family
// source's own code around them. It takes the row's C parameters, or a
// MeasuredText in place of a Str whose length the caller already knows.
#define KEVRA_DEFINE_DIRECT(idx, name, result, nodrv, kinds)                                          \
    template <class... P>                                                                           \
    static KEVRA_RESULT_TYPE_##result name##Direct(P... p) noexcept {                               \
        return ::kevra::bridge::Forward<(idx) - 1, ::kevra::Result::result, (nodrv) KEVRA_KINDS kinds>(p...); \
    }
// Plain: the export is the common steps over its row.
#define KEVRA_DEFINE_Plain(idx, entry, name, result, nodrv, kinds)                   \
    extern "C" KEVRA_FLAT KEVRA_RESULT_TYPE_##result KEVRA_CALL KEVRA_##name(KEVRA_PARAMS kinds) { \
        return name##Direct(KEVRA_ARGS kinds);                                         \
    }
// Own: the family source writes the export, around <export>Direct.
#define KEVRA_DEFINE_Own(idx, entry, name, result, nodrv, kinds)
#define KEVRA_DEFINE(idx, entry, name, result, nodrv, shape, kinds) \
    KEVRA_DEFINE_DIRECT(idx, name, result, nodrv, kinds)                \
    KEVRA_DEFINE_##shape(idx, entry, name, result, nodrv, kinds)
