// How each C parameter kind crosses the channel, both ends side by side:
//   Put / Take  the 64-bit exports: the host's argument into the slot before
//               the call, the slot's reply into the host's memory after it;
//   Local       the helper: the argument the 32-bit export is called with,
//               rebuilt from the slot, and the reply written back after the call.
// Texts travel as short strings (a length byte, so never more than 255
// characters); text and record replies carry the exact number of bytes the
// 32-bit export wrote, which the host copies and nothing beyond.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "binding/entry_list.h"
#include "bridge/short_string.h"
#include "kevrad2c.h"
#include "protocol/channel.h"

// Both ends name the kinds of a row's C parameters by the types below (only
// the C type of each), so neither depends on the 32-bit export's internals.
#define KEVRA_KIND(k) ::kevra::protocol::kinds::k
#include "bridge/row_expansion.h"

namespace kevra::protocol {

namespace kinds {
struct I32 { using CType = std::int32_t; };
struct Byte { using CType = std::int32_t; };
struct Str { using CType = const char*; };
struct StrIO { using CType = char*; };
struct Out { using CType = char*; };
struct OpenOut { using CType = char*; };
template <class HostRecord>
struct Rec { using CType = HostRecord*; };
using SensorRec = Rec<SensorSizeRecord>;
using StopRec = Rec<ReadStopRecord>;
using FrameRec = Rec<FrameRecord>;
}  // namespace kinds
namespace k = kinds;

template <Result R>
using ResultType = std::conditional_t<R == Result::None, void, std::int32_t>;

// Bytes the helper's text buffers hold: 255 characters, one filler that
// marks a text longer than that, the route suffix and a NUL.
inline constexpr std::size_t kLocalText = kTextBytes + kCheckConnectedPadSuffixLength + 1;

// The filler that marks the bytes of a text buffer the export left alone,
// and the last NUL found from the end. Both use plain 32-bit words: under
// emulation each vector operation is a call into the emulator, a word
// operation a few instructions, and a text usually ends early, so the scan
// from the end mostly meets the filler, 16 bytes a step.
inline constexpr std::uint32_t kOnes = 0x01010101;
inline void FillWithOnes(char* buf) noexcept {
#pragma GCC unroll 64
    for (std::size_t i = 0; i < kTextBytes; i += 4) __builtin_memcpy(buf + i, &kOnes, 4);
}
inline std::uint32_t Word(const char* p) noexcept {
    std::uint32_t w;
    __builtin_memcpy(&w, p, 4);
    return w;
}
// Bytes written into a buffer filled with ones by the export: up to and
// including the last NUL of the 256 (0 when there is none).
inline std::uint32_t WrittenBytes(const char* buf) noexcept {
    std::size_t end = kTextBytes;
    while (end >= 16 && ((Word(buf + end - 16) ^ kOnes) | (Word(buf + end - 12) ^ kOnes) | (Word(buf + end - 8) ^ kOnes) |
                         (Word(buf + end - 4) ^ kOnes)) == 0)
        end -= 16;
    while (end > 0 && buf[end - 1] != '\0') --end;
    return static_cast<std::uint32_t>(end);
}
// A copy of at most 256 bytes, in words where it can: the library's memcpy
// is a call through the import table and a byte loop for short lengths.
inline void CopyBytes(void* to, const void* from, std::size_t n) noexcept {
    auto* d = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) __builtin_memcpy(d + i, f + i, 4);
    for (; i < n; ++i) d[i] = f[i];
}

// The helper's side of a text. A text in is ended by a NUL; one that went on
// past 255 characters in the host gets a filler character first, so the
// export sees a text of the same ending and cuts it itself. A text in and
// out is followed by bytes of 1 up to the end of the 256, so that after the
// call the last NUL among them is the one the export wrote (bytes past it are
// left as they were); one of 255 characters gets no NUL at 255, since the
// host's buffer may hold a character there and the export reads no further.
inline void LayOutText(char (&buf)[kLocalText], const std::uint8_t* shortText, std::uint32_t flags,
                       bool inOut) noexcept {
    const std::size_t n = shortText[0];
    if (inOut) FillWithOnes(buf);
    CopyBytes(buf, shortText + 1, n);
    if (n < kTextMax) buf[n] = '\0';
    else if (inOut) buf[kLocalText - 1] = '\0';
    else if ((flags & kLonger) != 0) buf[kTextMax] = 1, buf[kTextMax + 1] = '\0';
    else buf[kTextMax] = '\0';
}

// The host's text, read as the 32-bit export reads it: at most 255 characters.
inline void PutText(Slot& s, std::size_t i, const char* p) noexcept {
    s.value[i] = p != nullptr ? kPresent : 0;
    CStrToShortString(s.data[i], p);
}
// A reply's bytes into the host's buffer (at most 256; none for a null buffer).
inline void TakeBytes(const Slot& s, std::size_t i, void* p, std::size_t most) noexcept {
    const std::size_t n = s.length[i];
    if (p != nullptr && n <= most) std::memcpy(p, s.data[i], n);
}

// Where a helper-side argument comes from: the slot and the parameter's
// index. Locals are built from it in place (no copy of their buffers).
struct Place {
    Slot& s;
    std::size_t i;
};

template <class K>
struct Wire;

template <>
struct Wire<k::I32> {
    using CType = k::I32::CType;
    static void Put(Slot& s, std::size_t i, CType p) noexcept { s.value[i] = static_cast<std::uint32_t>(p); }
    static void Take(const Slot&, std::size_t, CType) noexcept {}
    struct Local {
        CType v;
        explicit Local(Place p) noexcept : v(static_cast<CType>(p.s.value[p.i])) {}
        CType Get() noexcept { return v; }
        void Finish(Slot& s, std::size_t i) noexcept { s.length[i] = 0; }
    };
};
// The whole 32-bit value crosses; the 32-bit export keeps its low 8 bits.
template <>
struct Wire<k::Byte> : Wire<k::I32> {};

template <>
struct Wire<k::Str> {
    using CType = k::Str::CType;
    static void Put(Slot& s, std::size_t i, CType p) noexcept { PutText(s, i, p); }
    static void Take(const Slot&, std::size_t, CType) noexcept {}
    struct Local {
        char buf[kLocalText];
        bool present;
        explicit Local(Place p) noexcept : present((p.s.value[p.i] & kPresent) != 0) {
            LayOutText(buf, p.s.data[p.i], p.s.value[p.i], false);
        }
        CType Get() noexcept { return present ? buf : nullptr; }
        void Finish(Slot& s, std::size_t i) noexcept { s.length[i] = 0; }
    };
};

template <>
struct Wire<k::StrIO> {
    using CType = k::StrIO::CType;
    static void Put(Slot& s, std::size_t i, CType p) noexcept { PutText(s, i, p); }
    static void Take(const Slot& s, std::size_t i, CType p) noexcept { TakeBytes(s, i, p, kTextBytes); }
    struct Local {
        char buf[kLocalText];
        char before[kTextBytes];
        bool present;
        explicit Local(Place p) noexcept : present((p.s.value[p.i] & kPresent) != 0) {
            LayOutText(buf, p.s.data[p.i], p.s.value[p.i], true);
            std::memcpy(before, buf, sizeof before);
        }
        CType Get() noexcept { return present ? buf : nullptr; }
        // Unchanged: nothing to write. Otherwise up to the last NUL: the
        // export's n+1 bytes, and after them at most the rest of the host's
        // own text and its NUL, which the host's buffer holds already.
        void Finish(Slot& s, std::size_t i) noexcept {
            s.length[i] = present && std::memcmp(before, buf, sizeof before) != 0 ? WrittenBytes(buf) : 0;
            CopyBytes(s.data[i], buf, s.length[i]);
        }
    };
};

template <>
struct Wire<k::Out> {
    using CType = k::Out::CType;
    static void Put(Slot& s, std::size_t i, CType p) noexcept { s.value[i] = p != nullptr ? kPresent : 0; }
    static void Take(const Slot& s, std::size_t i, CType p) noexcept { TakeBytes(s, i, p, kTextBytes); }
    struct Local {
        char buf[kTextBytes];
        bool present;
        explicit Local(Place p) noexcept : present((p.s.value[p.i] & kPresent) != 0) { FillWithOnes(buf); }
        CType Get() noexcept { return present ? buf : nullptr; }
        void Finish(Slot& s, std::size_t i) noexcept {
            s.length[i] = present ? WrittenBytes(buf) : 0;
            CopyBytes(s.data[i], buf, s.length[i]);
        }
    };
};
template <>
struct Wire<k::OpenOut> : Wire<k::Out> {};

template <class HostRecord>
struct Wire<k::Rec<HostRecord>> {
    using CType = HostRecord*;
    static_assert(sizeof(HostRecord) <= kTextBytes);
    static void Put(Slot& s, std::size_t i, CType p) noexcept { s.value[i] = p != nullptr ? kPresent : 0; }
    static void Take(const Slot& s, std::size_t i, CType p) noexcept { TakeBytes(s, i, p, sizeof(HostRecord)); }
    struct Local {
        HostRecord record{};
        bool present;
        explicit Local(Place p) noexcept : present((p.s.value[p.i] & kPresent) != 0) {}
        CType Get() noexcept { return present ? &record : nullptr; }
        void Finish(Slot& s, std::size_t i) noexcept {
            s.length[i] = present ? static_cast<std::uint32_t>(sizeof record) : 0;
            std::memcpy(s.data[i], &record, sizeof record);  // a fixed size: copied inline
        }
    };
};

}  // namespace kevra::protocol
