/* The tests' calls in the C and the driver register conventions; see
 * test_calls.h for what each does and for the TestCall record. */
#include "common/test_calls.h"

        .intel_syntax noprefix

        .data
checked_frame:  .long 0    /* EBP of the running checked call: EBP itself carries a marker */
checked_target: .long 0    /* what it calls: every register is taken by then */

        .text

/* ---- checked calls ----------------------------------------------------------
 * Frame, from EBP: */
        .set CALL_RECORD, 8        /* [ebp+8]  the one parameter, a TestCall* */
        .set ARGS_BASE, -12        /* ESP once EBX, ESI and EDI are saved, before any argument */

        .set MARK_EBX, 0xB0BA0042
        .set MARK_ESI, 0x5EED1234
        .set MARK_EDI, 0x7A11C0DE
        .set MARK_EBP, 0xFEEDF00D

/* Saves the caller's registers, leaves the record in ESI and its target ready. */
.macro CHECKED_BEGIN
        push ebp
        mov ebp, esp
        push ebx
        push esi
        push edi
        mov [checked_frame], ebp
        mov esi, [ebp + CALL_RECORD]
        mov eax, [esi + TEST_CALL_TARGET]
        mov [checked_target], eax
.endm

/* Marks the preserved registers and calls; EAX, EDX and ECX are left alone. */
.macro CHECKED_CALL
        mov ebx, MARK_EBX
        mov esi, MARK_ESI
        mov edi, MARK_EDI
        mov ebp, MARK_EBP
        call dword ptr [checked_target]
.endm

/* Reports EAX, the markers and ESP against where a well-behaved callee leaves
 * it: ARGS_BASE, or below it by the pushed arguments when the caller removes them. */
.macro CHECKED_END callerRemoves=0
        xor ecx, ecx
        cmp ebx, MARK_EBX
        jne 1f
        cmp esi, MARK_ESI
        jne 1f
        cmp edi, MARK_EDI
        jne 1f
        cmp ebp, MARK_EBP
        jne 1f
        mov ecx, 1
1:      mov edx, esp
        mov ebp, [checked_frame]
        mov esi, [ebp + CALL_RECORD]
        mov [esi + TEST_CALL_EAX], eax
        mov [esi + TEST_CALL_PRESERVED], ecx
        lea ebx, [ebp + ARGS_BASE]
        sub edx, ebx
        .if \callerRemoves
        mov eax, [esi + TEST_CALL_COUNT]
        lea edx, [edx + eax * 4]
        .endif
        mov [esi + TEST_CALL_ESP_DELTA], edx
        lea esp, [ebp + ARGS_BASE]
        pop edi
        pop esi
        pop ebx
        pop ebp
        ret
.endm

        .globl _TestCallCdecl
        .def _TestCallCdecl; .scl 2; .type 32; .endef
_TestCallCdecl:
        CHECKED_BEGIN
        /* Right to left: the last argument first. */
        mov ecx, [esi + TEST_CALL_COUNT]
1:      test ecx, ecx
        jz 2f
        push dword ptr [esi + TEST_CALL_ARGS + ecx * 4 - 4]
        dec ecx
        jmp 1b
2:      CHECKED_CALL
        CHECKED_END callerRemoves=1

        .globl _TestCallRegister
        .def _TestCallRegister; .scl 2; .type 32; .endef
_TestCallRegister:
        CHECKED_BEGIN
        /* Arguments 4 and on, left to right: the fourth first. */
        xor ecx, ecx
1:      cmp ecx, [esi + TEST_CALL_COUNT]
        jae 2f
        push dword ptr [esi + TEST_CALL_ARGS + 12 + ecx * 4]
        inc ecx
        jmp 1b
2:      mov eax, [esi + TEST_CALL_ARGS + 0]
        mov edx, [esi + TEST_CALL_ARGS + 4]
        mov ecx, [esi + TEST_CALL_ARGS + 8]
        CHECKED_CALL
        CHECKED_END
