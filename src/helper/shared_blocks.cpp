// The helper's side of the shared blocks: it maps the sections the host
// duplicates into it, at most kPerBinding at a time, and unmaps them when
// told (or when it ends with its binding). Everything it is told is checked:
// a handle it cannot map, a section of another size, one block too many, or
// an address that is none of its views is refused with 0, and nothing else
// happens. Reads of its own memory are the 32-bit exports' reads, which
// touch only what can be read.
#include "helper/shared_blocks.h"

#include <windows.h>

#include "blocks/block_table.h"
#include "kevrad2c.h"
#include "protocol/shared_blocks.h"

namespace kevra::helper {

namespace {

using namespace protocol;

blocks::Table g_views;
// The helper serves one binding: every view belongs to it.
inline constexpr std::uint32_t kBinding = 0;

std::uint32_t Value(const void* p) noexcept { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }
void* Pointer(std::uint32_t v) noexcept { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

std::int32_t MapBlock(const AddressRequest& r) noexcept {
    if (r.value == 0 || r.size == 0 || r.size > 0x7FFFFFFFu) return 0;
    std::size_t place;
    if (!g_views.Reserve(kBinding, place)) return 0;
    void* view = MapViewOfFile(AsHandle(r.value), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const std::size_t pages = (std::size_t{r.size} + si.dwPageSize - 1) / si.dwPageSize * si.dwPageSize;
    MEMORY_BASIC_INFORMATION info;
    if (view == nullptr || VirtualQuery(view, &info, sizeof info) == 0 || info.RegionSize != pages) {
        if (view != nullptr) UnmapViewOfFile(view);
        g_views.Cancel(place);
        return 0;
    }
    g_views.Commit(place, blocks::Block{view, view, Value(view), r.size, kBinding});
    return static_cast<std::int32_t>(Value(view));
}

std::int32_t UnmapBlock(const AddressRequest& r) noexcept {
    blocks::Block b;
    if (!g_views.Remove(Pointer(r.value), b)) return 0;
    UnmapViewOfFile(b.pointer);
    return 1;
}

}  // namespace

bool ServeBlockRequest(Slot& s, std::uint32_t op) noexcept {
    const AddressRequest r = TakeRequest(s);
    const std::int32_t piece = static_cast<std::int32_t>(r.size < kResultBytes ? r.size : kResultBytes);
    switch (op) {
    case kOpMapBlock: s.result = MapBlock(r); return true;
    case kOpUnmapBlock: s.result = UnmapBlock(r); return true;
    case kOpReadMemory: s.result = KEVRAD2C_ReadDriverMemory(static_cast<std::int32_t>(r.value), s.results, piece); return true;
    case kOpReadText:
        s.result = KEVRAD2C_ReadDriverText(static_cast<std::int32_t>(r.value), reinterpret_cast<char*>(s.results), piece);
        return true;
    case kOpReadInto:
        // Only into a block this helper maps, and wholly inside it.
        s.result = r.size <= 0x7FFFFFFFu && g_views.Covers(r.target, r.size)
                       ? KEVRAD2C_ReadDriverMemory(static_cast<std::int32_t>(r.value), Pointer(r.target), static_cast<std::int32_t>(r.size))
                       : 0;
        return true;
    default: return false;
    }
}

}  // namespace kevra::helper
