/* The checking build's wrappers for x86-64 (System V): each routine's name
 * is a wrapper that checks the call, runs the library's routine and then
 * poisons what the ABI does not keep across a call. */
#define POISON 0x6b6b6b6b6b6b6b6b

        .section .rodata
        .balign 16
poison_vector:
        .quad   POISON, POISON

        .text
/* The frame below %rbp: the argument registers and %al, %xmm0 to %xmm7,
 * then the stack arguments copied for the routine. */
.macro wrap name, id, result
        .globl  \name
        .type   \name, @function
\name:
        .cfi_startproc
        pushq   %rbp
        .cfi_def_cfa_offset 16
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        subq    $192, %rsp
        andq    $-16, %rsp
        movq    %rdi, 0(%rsp)
        movq    %rsi, 8(%rsp)
        movq    %rdx, 16(%rsp)
        movq    %rcx, 24(%rsp)
        movq    %r8, 32(%rsp)
        movq    %r9, 40(%rsp)
        movq    %rax, 48(%rsp)
        movaps  %xmm0, 64(%rsp)
        movaps  %xmm1, 80(%rsp)
        movaps  %xmm2, 96(%rsp)
        movaps  %xmm3, 112(%rsp)
        movaps  %xmm4, 128(%rsp)
        movaps  %xmm5, 144(%rsp)
        movaps  %xmm6, 160(%rsp)
        movaps  %xmm7, 176(%rsp)
        movl    $\id, %edi
        leaq    16(%rbp), %rsi          /* the stack pointer at the call */
        movq    8(%rbp), %rdx           /* the return address */
        movq    %rsp, %rcx
        call    kelolib_check_entry
        testq   %rax, %rax
        js      2f
        movq    %rsp, %r11
        subq    %rax, %rsp
        andq    $-16, %rsp
        movq    %rax, %rcx
        leaq    16(%rbp), %rsi
        movq    %rsp, %rdi
        rep movsb
        movq    0(%r11), %rdi
        movq    8(%r11), %rsi
        movq    16(%r11), %rdx
        movq    24(%r11), %rcx
        movq    32(%r11), %r8
        movq    40(%r11), %r9
        movq    48(%r11), %rax
        movaps  64(%r11), %xmm0
        movaps  80(%r11), %xmm1
        movaps  96(%r11), %xmm2
        movaps  112(%r11), %xmm3
        movaps  128(%r11), %xmm4
        movaps  144(%r11), %xmm5
        movaps  160(%r11), %xmm6
        movaps  176(%r11), %xmm7
        call    __kelolib_impl_\name@PLT
        /* the result, kept over the call that marks the routine done */
        movq    %rbp, %rsp
        subq    $32, %rsp
        andq    $-16, %rsp
        movq    %rax, 0(%rsp)
        movaps  %xmm0, 16(%rsp)
        call    kelolib_check_leave
        movq    0(%rsp), %rax
        movaps  16(%rsp), %xmm0
2:
        movq    %rbp, %rsp
        popq    %rbp
        .cfi_def_cfa %rsp, 8
        movabsq $POISON, %rcx
        movq    %rcx, %rdx
        movq    %rcx, %rsi
        movq    %rcx, %rdi
        movq    %rcx, %r8
        movq    %rcx, %r9
        movq    %rcx, %r11
.ifc \result,int
        /* the upper half of a 32-bit result is the caller's to ignore */
        movl    %eax, %eax
        movq    %rcx, %r10
        shlq    $32, %r10
        orq     %r10, %rax
.else
        movq    %rcx, %rax
.endif
.ifc \result,float
        movaps  poison_vector(%rip), %xmm1
        movss   %xmm0, %xmm1
        movaps  %xmm1, %xmm0
.else
        movaps  poison_vector(%rip), %xmm0
.endif
        movaps  poison_vector(%rip), %xmm1
        movaps  %xmm1, %xmm2
        movaps  %xmm1, %xmm3
        movaps  %xmm1, %xmm4
        movaps  %xmm1, %xmm5
        movaps  %xmm1, %xmm6
        movaps  %xmm1, %xmm7
        movaps  %xmm1, %xmm8
        movaps  %xmm1, %xmm9
        movaps  %xmm1, %xmm10
        movaps  %xmm1, %xmm11
        movaps  %xmm1, %xmm12
        movaps  %xmm1, %xmm13
        movaps  %xmm1, %xmm14
        movaps  %xmm1, %xmm15
        /* the flags: a fixed state, whatever the routine left */
        movabsq $POISON, %r10
        addq    %r10, %r10
        ret
        .cfi_endproc
        .size   \name, .-\name
.endm

#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) wrap name, id, result
#include "kelolib_routines.h"

        .section .note.GNU-stack,"",%progbits
