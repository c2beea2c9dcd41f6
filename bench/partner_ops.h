// What bench64.exe asks of its 32-bit partner on slot 0, beside kOpPing and kOpClose.
#pragma once

#include <cstdint>

namespace kevra::bench {

// Answer, then block on the request event until the next request instead of spinning.
inline constexpr std::uint32_t kOpPark = 0xB000;
// Time one shape's 32-bit export alone: arguments hold the shape index and the
// number of calls (two uint32); results get the ns per call as a double.
inline constexpr std::uint32_t kOpTimeExport = 0xB001;
inline constexpr std::uint32_t kShapes = 4;  // int-only, text in, text out, record

}  // namespace kevra::bench
