// The adapter's own functions in the 32-bit build: a shared block is host
// memory, and its driver address is its own address, since the driver runs
// in this process; reads of the driver's memory are reads of this process's
// memory where it can be read.
#include <windows.h>

#include <cstdint>

#include "binding/binding.h"
#include "blocks/block_table.h"
#include "blocks/readable.h"
#include "kevrad2c.h"

namespace kevra::blocks {

namespace {
Table<kLive> g_blocks;

std::uintptr_t AddressOf(std::int32_t driverAddress) noexcept {
    return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(driverAddress));
}
}  // namespace

}  // namespace kevra::blocks

using namespace kevra;
using namespace kevra::blocks;

extern "C" void* KEVRA_CALL KEVRAD2C_AllocShared(int32_t size, int32_t* driver_address) {
    if (driver_address == nullptr) return nullptr;
    *driver_address = 0;
    if (g_hDriver == nullptr || size < 1) return nullptr;
    std::size_t place;
    if (!g_blocks.Reserve(place)) return nullptr;
    void* allocation = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<std::size_t>(size) + kAlignment - 1);
    if (allocation == nullptr) {
        g_blocks.Cancel(place);
        return nullptr;
    }
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(allocation) + kAlignment - 1) & ~(kAlignment - 1);
    void* block = reinterpret_cast<void*>(aligned);
    Block b;
    b.pointer = block;
    b.allocation = allocation;
    b.driverAddress = static_cast<std::uint32_t>(aligned);
    b.size = static_cast<std::uint32_t>(size);
    g_blocks.Commit(place, b);
    *driver_address = static_cast<int32_t>(b.driverAddress);
    return block;
}

extern "C" void KEVRA_CALL KEVRAD2C_FreeShared(void* block) {
    Block b;
    if (g_blocks.Remove(block, b)) HeapFree(GetProcessHeap(), 0, b.allocation);
}

extern "C" int32_t KEVRA_CALL KEVRAD2C_ReadDriverMemory(int32_t driver_address, void* dest, int32_t size) {
    if (g_hDriver == nullptr || size < 1 || dest == nullptr) return 0;
    return static_cast<int32_t>(CopyReadable(AddressOf(driver_address), dest, static_cast<std::size_t>(size), false));
}

extern "C" int32_t KEVRA_CALL KEVRAD2C_ReadDriverText(int32_t driver_address, char* dest, int32_t size) {
    if (g_hDriver == nullptr || size < 1 || dest == nullptr) return 0;
    const std::size_t n = CopyReadable(AddressOf(driver_address), dest, static_cast<std::size_t>(size) - 1, true);
    dest[n] = '\0';
    return static_cast<int32_t>(n);
}
