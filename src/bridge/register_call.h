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

// One call of an entry: its address and its driver arguments; the first three
// always exist (zero when unused).
struct ArgList {
    const void* entry = nullptr;
    std::uint32_t values[kMaxDriverArgs < 3 ? 3 : kMaxDriverArgs]{};
    std::uint32_t count = 0;
    void Push(std::uint32_t v) noexcept { values[count++] = v; }
    void Push(const void* p) noexcept { Push(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p))); }
};
static_assert(offsetof(ArgList, entry) == KEVRA_CALL_RECORD_ENTRY);
static_assert(offsetof(ArgList, values) == KEVRA_CALL_RECORD_ARGS);
static_assert(sizeof(void*) == 4 && sizeof(ArgList::values[0]) == 4, "the register convention is 32-bit");

// KevraRegisterCallN makes the call with N stack arguments (arguments 4 to 3+N)
// and returns EAX as the entry left it.
extern "C" {
std::uint32_t KevraRegisterCall0(const ArgList* call) noexcept;
std::uint32_t KevraRegisterCall1(const ArgList* call) noexcept;
std::uint32_t KevraRegisterCall2(const ArgList* call) noexcept;
std::uint32_t KevraRegisterCall3(const ArgList* call) noexcept;
std::uint32_t KevraRegisterCall4(const ArgList* call) noexcept;
}
inline constexpr std::uint32_t (*kRegisterCalls[])(const ArgList*) noexcept = {
    KevraRegisterCall0, KevraRegisterCall1, KevraRegisterCall2, KevraRegisterCall3, KevraRegisterCall4};
static_assert(std::size(kRegisterCalls) == kMaxDriverArgs - 3 + 1, "one routine for each count of stack arguments");

// The call with Count driver arguments.
template <std::size_t Count>
inline std::uint32_t RegisterCall(const ArgList& call) noexcept {
    static_assert(Count <= kMaxDriverArgs);
    return kRegisterCalls[Count > 3 ? Count - 3 : 0](&call);
}

}  // namespace kevra::bridge

#endif
