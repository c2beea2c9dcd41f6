// What the 64-bit lifecycle asks of the shared blocks.
#pragma once

#include <cstdint>

namespace kevra::remote {

// Inside KEVRA_initialize, once a new helper runs and before anything else
// reaches it: has it map every live block at the driver address the block
// had before. A block that cannot be mapped there becomes void, and stays
// so. Returns the live blocks that are void afterwards.
std::uint32_t PlaceBlocksInNewHelper() noexcept;

}  // namespace kevra::remote
