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

// After these the partner blocks until the next request: it spins only while
// the host times round trips with it, and takes no processor from the helper
// while the host times calls through the helper.
constexpr bool Parks(std::uint32_t op) { return op == kOpPark || op == kOpTimeExport; }

}  // namespace kevra::bench
