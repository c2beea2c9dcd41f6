/* The call of a driver entry in its register convention (see register_call.h
 * for the call record). One routine per count of stack arguments, so that no
 * routine loops or branches on the count.
 *
 * The routine keeps its own ESP in EBX across the call, which the entry must
 * preserve, and restores it afterwards: an entry that removes more or fewer
 * stack bytes than it should cannot unbalance the export's stack, and through
 * it the host's. The call record's address waits in ESI, the other preserved
 * register, since EAX, EDX and ECX all carry arguments. */
#include "bridge/register_call.h"

        .intel_syntax noprefix
        .text

/* The routine's frame once EBX and ESI are saved: */
        .set SAVED_ESI,   0      /* [esp]     */
        .set SAVED_EBX,   4      /* [esp+4]   */
        .set RETURN,      8      /* [esp+8]   */
        .set CALL_RECORD, 12     /* [esp+12]  the one cdecl parameter */

        .set ARG, KEVRA_CALL_RECORD_ARGS

.macro REGISTER_CALL name, stackArgs
        .globl \name
        .def \name; .scl 2; .type 32; .endef
\name:
        push ebx
        push esi
        mov ebx, esp
        mov esi, [esp + CALL_RECORD]
        /* Arguments 4 and on, the fourth first: the last lies lowest. */
        .set k, 3
        .rept \stackArgs
        push dword ptr [esi + ARG + 4 * k]
        .set k, k + 1
        .endr
        mov eax, [esi + ARG + 0]
        mov edx, [esi + ARG + 4]
        mov ecx, [esi + ARG + 8]
        call dword ptr [esi + KEVRA_CALL_RECORD_ENTRY]
        /* Whatever the entry removed, the stack is ours again. */
        mov esp, ebx
        pop esi
        pop ebx
        ret
.endm

        REGISTER_CALL _KevraRegisterCall0, 0
        REGISTER_CALL _KevraRegisterCall1, 1
        REGISTER_CALL _KevraRegisterCall2, 2
        REGISTER_CALL _KevraRegisterCall3, 3
        REGISTER_CALL _KevraRegisterCall4, 4
