// The tests' own calls in the two conventions the adapter stands between,
// written in assembly (test_calls.S) so that they do exactly what they say
// whatever the compiler does: a C call of an export and a register-convention
// call of a driver entry, each checking the callee's manners.
//
// A checked call is described by a TestCall record, laid out once here; the
// assembly reads it through the offsets below.
#pragma once

#define TEST_CALL_TARGET 0      // the function or entry called
#define TEST_CALL_ARGS 4        // seven 32-bit arguments
#define TEST_CALL_COUNT 32      // how many of them go on the stack (see below)
#define TEST_CALL_EAX 36        // out: EAX as the callee left it
#define TEST_CALL_ESP_DELTA 40  // out: ESP after the call minus where a well-behaved callee leaves it
#define TEST_CALL_PRESERVED 44  // out: 1 when EBX, ESI, EDI and EBP came back unchanged

#ifndef __ASSEMBLER__

#include <cstddef>
#include <cstdint>

struct TestCall {
    const void* target;
    std::uint32_t args[7];
    std::uint32_t stackCount;
    std::uint32_t eax;
    std::int32_t espDelta;
    std::uint32_t preserved;
};
static_assert(offsetof(TestCall, target) == TEST_CALL_TARGET && offsetof(TestCall, args) == TEST_CALL_ARGS &&
              offsetof(TestCall, stackCount) == TEST_CALL_COUNT && offsetof(TestCall, eax) == TEST_CALL_EAX &&
              offsetof(TestCall, espDelta) == TEST_CALL_ESP_DELTA &&
              offsetof(TestCall, preserved) == TEST_CALL_PRESERVED);

extern "C" {
// The C convention: args[0 .. stackCount-1] pushed right to left; the caller
// removes them, so a well-behaved callee leaves ESP where the pushes left it.
void TestCallCdecl(TestCall* call);
// The driver register convention: args[0..2] in EAX, EDX and ECX, then
// args[3 .. 3+stackCount-1] pushed left to right; a well-behaved entry removes
// them, leaving ESP where it was before the pushes.
void TestCallRegister(TestCall* call);
// Both mark EBX, ESI, EDI and EBP before the call and keep their own frame in
// a static, out of the callee's reach: one thread at a time.
}

#endif
