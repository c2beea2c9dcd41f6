// The channel's requests for shared blocks and reads of the driver's memory,
// included by the 64-bit DLL and the helper. Each request's arguments are one
// AddressRequest (placing blocks excepted); the reply is the slot's result,
// and for reads the bytes in the slot's results.
#pragma once

#include <cstdint>
#include <cstring>

#include "protocol/channel.h"

namespace kevra::protocol {

enum BlockOp : std::uint32_t {
    // value: a section handle duplicated into the helper; size: the block's
    // bytes; target: a BlockKind. The helper maps the whole section, never
    // over the range of a void block, and answers the view's address, or 0
    // when it refuses (not a section it can map, not of that size, too many
    // blocks of that kind).
    kOpMapBlock = 0x110,
    // value: a block's driver address, as kOpMapBlock answered it or
    // kOpPlaceBlocks placed it; the helper unmaps its view, or lets a void
    // block's range go (result 1), or answers 0 when it is none of its blocks.
    kOpUnmapBlock = 0x111,
    // value: a driver address; size: at most kResultBytes. The bytes readable there come back; the result is their count.
    kOpReadMemory = 0x112,
    // As kOpReadMemory, up to the first NUL, at most size - 1 characters; the result is their count.
    kOpReadText = 0x113,
    // value: a driver address; size: bytes; target: the driver address of a block the helper maps, which receives them.
    // The target must be a temporary block.
    kOpReadInto = 0x114,
    // Sent by a new KEVRA_initialize before the helper has loaded anything
    // else: the host's live blocks, each to be mapped at the driver address
    // it had in the helper before (arguments: a PlaceList). Result: the
    // entries served; results[i] is 1 for an entry mapped at its address, 0
    // for one that is void (no section given, or its range is taken): the
    // helper then holds its range, where it maps no other block until the
    // host lets the range go with kOpUnmapBlock.
    kOpPlaceBlocks = 0x115,
};

enum BlockKind : std::uint32_t {
    kHostBlock = 0,       // one of the host's blocks (KEVRAD2C_AllocShared)
    kTemporaryBlock = 1,  // the target of one large read, for its duration
};

struct AddressRequest {
    std::uint32_t value;
    std::uint32_t size;
    std::uint32_t target;
};
static_assert(sizeof(AddressRequest) <= kArgumentBytes);

struct PlaceEntry {
    std::uint32_t section;  // a section handle duplicated into the helper; 0 for a block already void
    std::uint32_t size;
    std::uint32_t address;  // where it is to be mapped
};
inline constexpr std::uint32_t kPlaceMost = (kArgumentBytes - 4) / sizeof(PlaceEntry);
struct PlaceList {
    std::uint32_t count;  // at most kPlaceMost
    PlaceEntry entries[kPlaceMost];
};
static_assert(sizeof(PlaceList) <= kArgumentBytes && kPlaceMost <= kResultBytes && kPlaceMost == 132);

inline void PutRequest(Slot& s, const AddressRequest& r) noexcept { std::memcpy(s.arguments, &r, sizeof r); }
inline AddressRequest TakeRequest(const Slot& s) noexcept {
    AddressRequest r;
    std::memcpy(&r, s.arguments, sizeof r);
    return r;
}

}  // namespace kevra::protocol
