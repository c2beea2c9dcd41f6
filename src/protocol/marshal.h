// How each C parameter kind crosses the channel, both ends side by side:
//   Put / Take  the 64-bit exports: the host's argument into the slot's
//               arguments before the call, the reply from its results into
//               the host's memory after it;
//   Skip, Local the helper: where the argument lies among the arguments, and
//               the argument the 32-bit export is called with, rebuilt from
//               there, with the reply written back after the call.
// Arguments and results are packed in parameter order, each as long as it
// needs to be, so that a short call stays within one cache line each way.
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

// Cursors over a slot's arguments or results, in parameter order.
struct Writer {
    std::uint8_t* p;
    void U8(std::uint8_t v) noexcept { *p++ = v; }
    void U16(std::uint32_t v) noexcept { U8(static_cast<std::uint8_t>(v)), U8(static_cast<std::uint8_t>(v >> 8)); }
    void U32(std::uint32_t v) noexcept {
        __builtin_memcpy(p, &v, 4);
        p += 4;
    }
    // A length and that many bytes.
    void Bytes(const void* from, std::uint32_t n) noexcept {
        U16(n);
        CopyBytes(p, from, n);
        p += n;
    }
};
struct Reader {
    const std::uint8_t* p;
    std::uint32_t U16() noexcept {
        const std::uint32_t v = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
        p += 2;
        return v;
    }
    const std::uint8_t* Skip(std::size_t n) noexcept {
        const std::uint8_t* at = p;
        p += n;
        return at;
    }
};
inline std::int32_t LoadI32(const std::uint8_t* at) noexcept {
    std::int32_t v;
    __builtin_memcpy(&v, at, 4);
    return v;
}

// The host's text, read as the 32-bit export reads it (at most 255
// characters), behind its flags byte.
inline void PutText(Writer& w, const char* p) noexcept {
    w.U8(p != nullptr ? kPresent : 0);
    CStrToShortString(w.p, p);
    w.p += 1 + w.p[0];
}
// Where a text lies: its flags, length byte and characters.
inline const std::uint8_t* SkipText(Reader& r) noexcept { return r.Skip(2 + r.p[1]); }
// A reply's bytes into the host's buffer (at most most; none for a null
// buffer). A length past 256 (which the helper never writes) is taken as 256
// to find the next result, so that reading stays within the results.
inline void TakeBytes(Reader& r, void* p, std::size_t most) noexcept {
    const std::size_t n = r.U16();
    if (p != nullptr && n <= most) std::memcpy(p, r.p, n);
    r.p += n <= kTextBytes ? n : kTextBytes;
}

template <class K>
struct Wire;

template <>
struct Wire<k::I32> {
    using CType = k::I32::CType;
    static void Put(Writer& w, CType p) noexcept { w.U32(static_cast<std::uint32_t>(p)); }
    static void Take(Reader&, CType) noexcept {}
    static const std::uint8_t* Skip(Reader& r) noexcept { return r.Skip(4); }
    struct Local {
        CType v;
        explicit Local(const std::uint8_t* at) noexcept : v(LoadI32(at)) {}
        CType Get() noexcept { return v; }
        void Finish(Writer&) noexcept {}
    };
};
// The whole 32-bit value crosses; the 32-bit export keeps its low 8 bits.
template <>
struct Wire<k::Byte> : Wire<k::I32> {};

template <>
struct Wire<k::Str> {
    using CType = k::Str::CType;
    static void Put(Writer& w, CType p) noexcept { PutText(w, p); }
    static void Take(Reader&, CType) noexcept {}
    static const std::uint8_t* Skip(Reader& r) noexcept { return SkipText(r); }
    struct Local {
        char buf[kLocalText];
        bool present;
        explicit Local(const std::uint8_t* at) noexcept : present((at[0] & kPresent) != 0) {
            LayOutText(buf, at + 1, at[0], false);
        }
        CType Get() noexcept { return present ? buf : nullptr; }
        void Finish(Writer&) noexcept {}
    };
};

template <>
struct Wire<k::StrIO> {
    using CType = k::StrIO::CType;
    static void Put(Writer& w, CType p) noexcept { PutText(w, p); }
    static void Take(Reader& r, CType p) noexcept { TakeBytes(r, p, kTextBytes); }
    static const std::uint8_t* Skip(Reader& r) noexcept { return SkipText(r); }
    struct Local {
        char buf[kLocalText];
        char before[kTextBytes];
        bool present;
        explicit Local(const std::uint8_t* at) noexcept : present((at[0] & kPresent) != 0) {
            LayOutText(buf, at + 1, at[0], true);
            std::memcpy(before, buf, sizeof before);
        }
        CType Get() noexcept { return present ? buf : nullptr; }
        // Unchanged: nothing to write. Otherwise up to the last NUL: the
        // export's n+1 bytes, and after them at most the rest of the host's
        // own text and its NUL, which the host's buffer holds already.
        void Finish(Writer& w) noexcept {
            w.Bytes(buf, present && std::memcmp(before, buf, sizeof before) != 0 ? WrittenBytes(buf) : 0);
        }
    };
};

template <>
struct Wire<k::Out> {
    using CType = k::Out::CType;
    static void Put(Writer& w, CType p) noexcept { w.U8(p != nullptr ? kPresent : 0); }
    static void Take(Reader& r, CType p) noexcept { TakeBytes(r, p, kTextBytes); }
    static const std::uint8_t* Skip(Reader& r) noexcept { return r.Skip(1); }
    struct Local {
        char buf[kTextBytes];
        bool present;
        explicit Local(const std::uint8_t* at) noexcept : present((at[0] & kPresent) != 0) {
            if (present) FillWithOnes(buf);  // a null buffer is passed on as null, and nothing comes back
        }
        CType Get() noexcept { return present ? buf : nullptr; }
        void Finish(Writer& w) noexcept { w.Bytes(buf, present ? WrittenBytes(buf) : 0); }
    };
};
template <>
struct Wire<k::OpenOut> : Wire<k::Out> {};

template <class HostRecord>
struct Wire<k::Rec<HostRecord>> {
    using CType = HostRecord*;
    static_assert(sizeof(HostRecord) <= kTextBytes);
    static void Put(Writer& w, CType p) noexcept { w.U8(p != nullptr ? kPresent : 0); }
    static void Take(Reader& r, CType p) noexcept { TakeBytes(r, p, sizeof(HostRecord)); }
    static const std::uint8_t* Skip(Reader& r) noexcept { return r.Skip(1); }
    struct Local {
        HostRecord record{};
        bool present;
        explicit Local(const std::uint8_t* at) noexcept : present((at[0] & kPresent) != 0) {}
        CType Get() noexcept { return present ? &record : nullptr; }
        void Finish(Writer& w) noexcept {
            const std::uint32_t n = present ? static_cast<std::uint32_t>(sizeof record) : 0;
            w.U16(n);
            std::memcpy(w.p, &record, sizeof record);  // a fixed size: copied inline
            w.p += n;
        }
    };
};

}  // namespace kevra::protocol
