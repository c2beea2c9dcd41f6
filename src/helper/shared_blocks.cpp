// The helper's side of the shared blocks: it maps the sections the host
// duplicates into it, at most kLive of the host's blocks and kTemporary
// temporary ones at a time, and unmaps them when told (or when it ends). A
// new helper first maps the host's live blocks at the addresses they had in
// the last one; a block whose range is taken here is void, and its range is
// held: no other block is mapped over it while the host keeps the block.
// Everything it is told is checked: a handle it cannot map, a section of
// another size, one block too many, or an address that is none of its blocks
// is refused with 0, and nothing else happens. Reads of its own memory are
// the 32-bit exports' reads, which touch only what can be read.
#include "helper/shared_blocks.h"

#include <windows.h>

#include "blocks/block_table.h"
#include "kevrad2c.h"
#include "protocol/shared_blocks.h"

namespace kevra::helper {

namespace {

using namespace protocol;

blocks::Table<blocks::kLive> g_views;  // the host's blocks: views, and the held ranges of void ones
blocks::Table<blocks::kTemporary> g_temporary;
// Views that met a void block's range, kept aside while the next is mapped: past this many, the block is refused.
inline constexpr int kAsideMost = 64;

std::uint32_t Value(const void* p) noexcept { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }
void* Pointer(std::uint32_t v) noexcept { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

// True when the view at `view` spans exactly the pages of `size` bytes.
bool SpansPages(const void* view, std::uint32_t size) noexcept {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const std::size_t pages = (std::size_t{size} + si.dwPageSize - 1) / si.dwPageSize * si.dwPageSize;
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(view, &info, sizeof info) != 0 && info.RegionSize == pages;
}

// Maps the whole section where the system puts it, but never over a void block's range.
void* MapAwayFromVoidRanges(HANDLE section, std::uint32_t size) noexcept {
    void* aside[kAsideMost];
    int n = 0;
    void* view;
    while ((view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0)) != nullptr &&
           g_views.Meets(Value(view), size)) {
        if (n == kAsideMost) {
            UnmapViewOfFile(view);
            view = nullptr;
            break;
        }
        aside[n++] = view;  // held, so that the next view lands elsewhere
    }
    while (n > 0) UnmapViewOfFile(aside[--n]);
    return view;
}

template <class T>
std::int32_t MapInto(T& table, const AddressRequest& r) noexcept {
    std::size_t place;
    if (!table.Reserve(place)) return 0;
    void* view = MapAwayFromVoidRanges(AsHandle(r.value), r.size);
    if (view == nullptr || !SpansPages(view, r.size)) {
        if (view != nullptr) UnmapViewOfFile(view);
        table.Cancel(place);
        return 0;
    }
    blocks::Block b;
    b.pointer = b.allocation = view;
    b.driverAddress = Value(view);
    b.size = r.size;
    table.Commit(place, b);
    return static_cast<std::int32_t>(b.driverAddress);
}

std::int32_t MapBlock(const AddressRequest& r) noexcept {
    if (r.value == 0 || r.size == 0 || r.size > 0x7FFFFFFFu) return 0;
    switch (r.target) {
    case kHostBlock: return MapInto(g_views, r);
    case kTemporaryBlock: return MapInto(g_temporary, r);
    default: return 0;
    }
}

// One of the host's live blocks at its old address; 1 when mapped there, 0 when void.
std::uint8_t PlaceBlock(const PlaceEntry& e) noexcept {
    if (e.address == 0 || e.size == 0 || e.size > 0x7FFFFFFFu) return 0;
    std::size_t place;
    if (!g_views.Reserve(place)) return 0;
    void* view = e.section != 0 ? MapViewOfFileEx(AsHandle(e.section), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0, Pointer(e.address))
                                : nullptr;
    if (view != nullptr && !SpansPages(view, e.size)) {
        UnmapViewOfFile(view);
        view = nullptr;
    }
    blocks::Block b;
    b.pointer = Pointer(e.address);
    b.allocation = view;  // null for a void block: only its range is held
    b.driverAddress = e.address;
    b.size = e.size;
    b.isVoid = view == nullptr;
    g_views.Commit(place, b);
    return view != nullptr ? 1 : 0;
}

std::int32_t PlaceBlocks(Slot& s) noexcept {
    PlaceList list;
    std::memcpy(&list, s.arguments, sizeof list);
    if (list.count > kPlaceMost) return 0;
    for (std::uint32_t i = 0; i < list.count; ++i) s.results[i] = PlaceBlock(list.entries[i]);
    return static_cast<std::int32_t>(list.count);
}

std::int32_t UnmapBlock(const AddressRequest& r) noexcept {
    blocks::Block b;
    if (!g_views.Remove(Pointer(r.value), b) && !g_temporary.Remove(Pointer(r.value), b)) return 0;
    if (b.allocation != nullptr) UnmapViewOfFile(b.allocation);
    return 1;
}

}  // namespace

bool ServeBlockRequest(Slot& s, std::uint32_t op) noexcept {
    if (op == kOpPlaceBlocks) {
        s.result = PlaceBlocks(s);
        return true;
    }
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
        // Only into a temporary block, and wholly inside it.
        s.result = r.size <= 0x7FFFFFFFu && g_temporary.Covers(r.target, r.size)
                       ? KEVRAD2C_ReadDriverMemory(static_cast<std::int32_t>(r.value), Pointer(r.target), static_cast<std::int32_t>(r.size))
                       : 0;
        return true;
    default: return false;
    }
}

}  // namespace kevra::helper
