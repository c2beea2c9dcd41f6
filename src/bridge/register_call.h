// The call of a driver entry in its register convention: the first three
// arguments in EAX, EDX and ECX, the others pushed left to right and removed
// by the entry. Made out of line by the routines in register_call.S, so that
// it does not depend on what the compiler inlines or which registers it can
// spare: every optimisation level builds the same call.
//
// A call record is laid out once, here; the assembly reads it through the
// offsets below, and the C++ side checks them against the structure.
#pragma once

#define KEVRA_CALL_RECORD_ENTRY 0  // the entry's address
#define KEVRA_CALL_RECORD_ARGS 4   // the driver arguments, 32 bits each, in order

#ifndef __ASSEMBLER__

#include <cstddef>
#include <cstdint>

#include "binding/entry_list.h"

namespace kevra::bridge {

// One call of an entry: its address and its driver arguments. The first
// three are always loaded, so they start at zero; the others are read only
// as far as the call has arguments.
struct CallRecord {
    const void* entry;
    std::uint32_t values[kMaxDriverArgs < 3 ? 3 : kMaxDriverArgs];
    explicit CallRecord(const void* e) noexcept : entry(e) { values[0] = values[1] = values[2] = 0; }
};
static_assert(offsetof(CallRecord, entry) == KEVRA_CALL_RECORD_ENTRY);
static_assert(offsetof(CallRecord, values) == KEVRA_CALL_RECORD_ARGS);
static_assert(sizeof(void*) == 4 && sizeof(CallRecord::values[0]) == 4, "the register convention is 32-bit");

// KevraRegisterCallN makes the call with N stack arguments (arguments 4 to 3+N)
// and returns EAX as the entry left it. The record's address comes in EAX.
#define KEVRA_REGISTER_CALL(n) std::uint32_t __attribute__((regparm(1))) KevraRegisterCall##n(const CallRecord* call) noexcept
extern "C" {
KEVRA_REGISTER_CALL(0);
KEVRA_REGISTER_CALL(1);
KEVRA_REGISTER_CALL(2);
KEVRA_REGISTER_CALL(3);
KEVRA_REGISTER_CALL(4);
}
#undef KEVRA_REGISTER_CALL
inline constexpr std::uint32_t (__attribute__((regparm(1))) * kRegisterCalls[])(const CallRecord*) noexcept = {
    KevraRegisterCall0, KevraRegisterCall1, KevraRegisterCall2, KevraRegisterCall3, KevraRegisterCall4};
static_assert(std::size(kRegisterCalls) == kMaxDriverArgs - 3 + 1, "one routine for each count of stack arguments");

// The call with Count driver arguments.
template <std::size_t Count>
inline std::uint32_t RegisterCall(const CallRecord& call) noexcept {
    static_assert(Count <= kMaxDriverArgs);
    return kRegisterCalls[Count > 3 ? Count - 3 : 0](&call);
}

}  // namespace kevra::bridge

#endif
