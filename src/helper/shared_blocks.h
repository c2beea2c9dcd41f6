// The helper's side of the shared blocks and of reads of the driver's memory.
#pragma once

#include <cstdint>

#include "protocol/channel.h"

namespace kevra::helper {

// Serves a block or read request in the slot; false when op is none of them.
bool ServeBlockRequest(protocol::Slot& s, std::uint32_t op) noexcept;

}  // namespace kevra::helper
