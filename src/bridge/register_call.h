// The call of a driver entry in its register convention: arguments 1 to 3 in
// EAX, EDX and ECX, the others pushed left to right and removed by the entry.
// It is one inline block in the export's own code, so that an export costs
// the call and the work around it, no second call level and no reloading.
//
// The block takes few registers, so that every optimisation level can give
// them (at -O0 EBP holds the frame): arguments 1 to 3 in their own, the stack
// arguments' address in one more, and EBX. No operand may be addressed
// through ESP, which the pushes move: the stack arguments are read through
// their address, and the entry through its slot in the entry table, a fixed
// address written into the call instruction itself.
//
// EBX, which the entry preserves, keeps ESP across the call and gives it back
// afterwards: an entry that removes more or fewer stack bytes than it should
// cannot unbalance the export's stack, and through it the host's. A call left
// to the compiler cannot be guarded so: GCC addresses the stack through ESP
// right after it, and turns a call in last position into a jump to the entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "binding/binding.h"

namespace kevra::bridge {

static_assert(sizeof(void*) == 4, "the register convention is 32-bit");

// Calls the entry at Position of the entry table. eax, edx and ecx are
// arguments 1 to 3; stack points to the StackArgs arguments from the fourth
// on, in order, and is not read when there are none. Returns EAX as the entry
// left it. Inlined even at -O0, where it would otherwise be a call of its own.
template <std::size_t Position, std::size_t StackArgs>
[[gnu::always_inline]] inline std::uint32_t RegisterCall(std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx,
                                                         const std::uint32_t* stack) noexcept {
    static_assert(Position < kEntryCount && 3 + StackArgs <= kMaxDriverArgs);
    __asm__ __volatile__(
        "movl %%esp, %%ebx\n\t"
        // The fourth argument first: the last lies lowest.
        ".set .Lkevra_arg, 0\n\t"
        ".rept %c[stackArgs]\n\t"
        "pushl .Lkevra_arg(%[stack])\n\t"
        ".set .Lkevra_arg, .Lkevra_arg + 4\n\t"
        ".endr\n\t"
        "call *%c[slot]\n\t"
        // Whatever the entry removed, the stack is the export's again.
        "movl %%ebx, %%esp"
        : "+a"(eax), "+d"(edx), "+c"(ecx)
        : [stack] "r"(stack), [slot] "i"(&g_entryTable[Position]), [stackArgs] "i"(StackArgs)
        // The entry may read and write whatever an argument leads to, and use
        // the FPU as any called function may.
        : "ebx", "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    return eax;
}

}  // namespace kevra::bridge
