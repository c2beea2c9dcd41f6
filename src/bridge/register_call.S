/* The call of a driver entry in its register convention (see register_call.h
 * for the call record, which arrives in EAX). One routine per count of stack
 * arguments, so that no routine loops or branches on the count.
 *
 * The routine keeps its own ESP in EBX across the call, which the entry must
 * preserve, and restores it afterwards: an entry that removes more or fewer
 * stack bytes than it should cannot unbalance the export's stack, and through
 * it the host's. EAX, EDX and ECX all carry arguments, so the entry's address
 * is first copied to the routine's own frame, where EBX finds it. */
#include "bridge/register_call.h"

        .intel_syntax noprefix
        .text

/* The routine's frame, from EBX: */
        .set ENTRY,       0      /* [ebx]     the entry's address, copied from the record */
        .set SAVED_EBX,   4      /* [ebx+4]   */
        .set RETURN,      8      /* [ebx+8]   */

        .set ARG, KEVRA_CALL_RECORD_ARGS

.macro REGISTER_CALL name, stackArgs
        .globl \name
        .def \name; .scl 2; .type 32; .endef
\name:
        push ebx
        push dword ptr [eax + KEVRA_CALL_RECORD_ENTRY]
        mov ebx, esp
        /* Arguments 4 and on, the fourth first: the last lies lowest. */
        .set k, 3
        .rept \stackArgs
        push dword ptr [eax + ARG + 4 * k]
        .set k, k + 1
        .endr
        /* The record's address goes last, into EAX. */
        mov edx, [eax + ARG + 4]
        mov ecx, [eax + ARG + 8]
        mov eax, [eax + ARG + 0]
        call dword ptr [ebx + ENTRY]
        /* Whatever the entry removed, the stack is ours again. */
        lea esp, [ebx + SAVED_EBX]
        pop ebx
        ret
.endm

        REGISTER_CALL _KevraRegisterCall0, 0
        REGISTER_CALL _KevraRegisterCall1, 1
        REGISTER_CALL _KevraRegisterCall2, 2
        REGISTER_CALL _KevraRegisterCall3, 3
        REGISTER_CALL _KevraRegisterCall4, 4
