// The channel's requests for shared blocks and reads of the driver's memory,
// included by the 64-bit DLL and the helper. Each request's arguments are one
// AddressRequest; the reply is the slot's result, and for reads the bytes in
// the slot's results.
#pragma once

#include <cstdint>
#include <cstring>

#include "protocol/channel.h"

namespace kevra::protocol {

enum BlockOp : std::uint32_t {
    // value: a section handle duplicated into the helper; size: the block's bytes.
    // The helper maps the whole section, and answers the view's address, or 0
    // when it refuses (not a section it can map, not of that size, too many blocks).
    kOpMapBlock = 0x110,
    // value: a view's address, as kOpMapBlock answered it; the helper unmaps it (result 1), or 0 when it is none of its views.
    kOpUnmapBlock = 0x111,
    // value: a driver address; size: at most kResultBytes. The bytes readable there come back; the result is their count.
    kOpReadMemory = 0x112,
    // As kOpReadMemory, up to the first NUL, at most size - 1 characters; the result is their count.
    kOpReadText = 0x113,
    // value: a driver address; size: bytes; target: the driver address of a block the helper maps, which receives them.
    kOpReadInto = 0x114,
};

struct AddressRequest {
    std::uint32_t value;
    std::uint32_t size;
    std::uint32_t target;
};
static_assert(sizeof(AddressRequest) <= kArgumentBytes);

inline void PutRequest(Slot& s, const AddressRequest& r) noexcept { std::memcpy(s.arguments, &r, sizeof r); }
inline AddressRequest TakeRequest(const Slot& s) noexcept {
    AddressRequest r;
    std::memcpy(&r, s.arguments, sizeof r);
    return r;
}

}  // namespace kevra::protocol
