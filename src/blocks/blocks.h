// The adapter's own functions for memory the driver can reach, as each build
// provides them (the 32-bit build in its exports, the 64-bit build beside its
// channel), and what the lifecycle tells them.
#pragma once

#include <cstdint>

namespace kevra::blocks {

// The 32-bit build: the binding ends (the driver is unbound), so blocks made
// from now on count towards the next binding's limit.
void BindingEnds() noexcept;

}  // namespace kevra::blocks
