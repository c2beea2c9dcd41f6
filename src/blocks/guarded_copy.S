// kevra_guarded_copy(dest, src, n, text): copies n bytes from src to dest
// (with text, stops before the first NUL, which is not copied) and returns
// the bytes copied. It is written by hand so that every byte it touches is
// touched by one of its own instructions, between the labels
// kevra_guarded_copy_begin and kevra_guarded_copy_end, with the count of
// bytes still to copy in ECX/RCX at every instruction that can fault and the
// count asked for in a register nothing else changes. A fault there (memory
// freed or made inaccessible by another thread after it was checked) is
// resumed by the adapter's exception handler at kevra_guarded_copy_exit,
// which returns what was copied before it. No call leaves the routine.
//
//   32-bit (cdecl):  [esp+4] dest, [esp+8] src, [esp+12] n, [esp+16] text
//   64-bit (Windows): rcx dest, rdx src, r8 n, r9d text
    .intel_syntax noprefix
    .text

#if defined(__i386__)

    .globl _kevra_guarded_copy, _kevra_guarded_copy_begin, _kevra_guarded_copy_exit, _kevra_guarded_copy_end
    .p2align 4
_kevra_guarded_copy:
_kevra_guarded_copy_begin:
    push edi
    push esi
    mov edi, [esp + 12]
    mov esi, [esp + 16]
    mov ecx, [esp + 20]
    mov edx, ecx                 // the count asked for, kept for the way out
    cmp dword ptr [esp + 24], 0
    jne 2f
    rep movsb                    // on a fault ECX holds the bytes not yet copied
    jmp _kevra_guarded_copy_exit
2:  test ecx, ecx
    jz _kevra_guarded_copy_exit
    mov al, [esi]                // may fault: this byte is not copied
    test al, al
    jz _kevra_guarded_copy_exit
    mov [edi], al
    inc esi
    inc edi
    dec ecx                      // counted only once it is stored
    jmp 2b
_kevra_guarded_copy_exit:
    mov eax, edx
    sub eax, ecx
    pop esi
    pop edi
    ret
_kevra_guarded_copy_end:

#elif defined(__x86_64__)

    .globl kevra_guarded_copy, kevra_guarded_copy_begin, kevra_guarded_copy_exit, kevra_guarded_copy_end
    .p2align 4
kevra_guarded_copy:
kevra_guarded_copy_begin:
    push rdi                     // callee-saved in this ABI; rep movsb needs them
    push rsi
    mov rdi, rcx
    mov rsi, rdx
    mov rcx, r8                  // r8 keeps the count asked for
    test r9d, r9d
    jnz 2f
    rep movsb                    // on a fault RCX holds the bytes not yet copied
    jmp kevra_guarded_copy_exit
2:  test rcx, rcx
    jz kevra_guarded_copy_exit
    mov al, [rsi]                // may fault: this byte is not copied
    test al, al
    jz kevra_guarded_copy_exit
    mov [rdi], al
    inc rsi
    inc rdi
    dec rcx                      // counted only once it is stored
    jmp 2b
kevra_guarded_copy_exit:
    mov rax, r8
    sub rax, rcx
    pop rsi
    pop rdi
    ret
kevra_guarded_copy_end:

#else
#error "the guarded copy is written for x86 and x86-64"
#endif
