/* The checking build's wrappers for 64-bit little-endian PowerPC (ELFv2):
 * each routine's name is a wrapper that checks the call, runs the library's
 * routine and then poisons what the ABI does not keep across a call. A
 * 32-bit result is extended to 64 bits by the ABI itself, so it is left
 * whole. */
        .abiversion 2
        .text
/* r29 to r31 are kept in the wrapper's frame of 176 bytes: its 32-byte
 * header, the arguments r3 to r10 at 32, f1 to f7 at 96, the three
 * registers at 152; the return address in the caller's. r31 holds the frame, r30 the stack pointer
 * at entry, r29 the bytes copied. Below it a frame for the routine: the
 * caller's own header and parameter save area copied, so that a variadic
 * routine finds its arguments where the caller put them. */
.macro wrap name, id, result
        .globl  \name
        .type   \name, @function
\name:
        addis   %r2, %r12, .TOC.-\name@ha
        addi    %r2, %r2, .TOC.-\name@l
        .localentry \name, .-\name
        mflr    %r0
        std     %r0, 16(%r1)
        mr      %r11, %r1
        addi    %r12, %r1, -176
        clrrdi  %r12, %r12, 4
        mr      %r1, %r12
        std     %r11, 0(%r1)            /* the back chain */
        std     %r29, 160(%r1)
        std     %r30, 168(%r1)
        std     %r31, 152(%r1)
        mr      %r31, %r1
        mr      %r30, %r11
        std     %r3, 32(%r31)
        std     %r4, 40(%r31)
        std     %r5, 48(%r31)
        std     %r6, 56(%r31)
        std     %r7, 64(%r31)
        std     %r8, 72(%r31)
        std     %r9, 80(%r31)
        std     %r10, 88(%r31)
        stfd    %f1, 96(%r31)
        stfd    %f2, 104(%r31)
        stfd    %f3, 112(%r31)
        stfd    %f4, 120(%r31)
        stfd    %f5, 128(%r31)
        stfd    %f6, 136(%r31)
        stfd    %f7, 144(%r31)
        li      %r3, \id
        mr      %r4, %r30
        ld      %r5, 16(%r30)
        addi    %r6, %r31, 32
        bl      kelolib_check_entry
        nop
        cmpdi   %r3, 0
        blt     2f
        mr      %r29, %r3
        /* the routine's frame: the copy, and at least the 32-byte header */
        addi    %r12, %r3, 32
        sub     %r12, %r31, %r12
        clrrdi  %r12, %r12, 4
        mr      %r1, %r12
        li      %r11, 0
1:      cmpd    %r11, %r29
        bge     3f
        ldx     %r0, %r30, %r11
        stdx    %r0, %r1, %r11
        addi    %r11, %r11, 8
        b       1b
3:      std     %r31, 0(%r1)
        ld      %r3, 32(%r31)
        ld      %r4, 40(%r31)
        ld      %r5, 48(%r31)
        ld      %r6, 56(%r31)
        ld      %r7, 64(%r31)
        ld      %r8, 72(%r31)
        ld      %r9, 80(%r31)
        ld      %r10, 88(%r31)
        lfd     %f1, 96(%r31)
        lfd     %f2, 104(%r31)
        lfd     %f3, 112(%r31)
        lfd     %f4, 120(%r31)
        lfd     %f5, 128(%r31)
        lfd     %f6, 136(%r31)
        lfd     %f7, 144(%r31)
        bl      __kelolib_impl_\name
        nop
        /* the result, kept over the call that marks the routine done */
        mr      %r1, %r31
        std     %r3, 32(%r31)
        stfd    %f1, 96(%r31)
        bl      kelolib_check_leave
        nop
        ld      %r3, 32(%r31)
        lfd     %f1, 96(%r31)
2:      mr      %r1, %r31
        ld      %r29, 160(%r1)
        ld      %r11, 168(%r1)
        ld      %r31, 152(%r1)
        mr      %r1, %r30
        mr      %r30, %r11
        ld      %r0, 16(%r1)
        mtlr    %r0
        lis     %r0, 0x6b6b
        ori     %r0, %r0, 0x6b6b
        rldimi  %r0, %r0, 32, 0
.ifc \result,void
        mr      %r3, %r0
.endif
        mr      %r4, %r0
        mr      %r5, %r0
        mr      %r6, %r0
        mr      %r7, %r0
        mr      %r8, %r0
        mr      %r9, %r0
        mr      %r10, %r0
        mr      %r11, %r0
        mr      %r12, %r0
        mtctr   %r0
        std     %r0, -8(%r1)
.ifnc \result,float
        lfd     %f1, -8(%r1)
.endif
        lfd     %f0, -8(%r1)
        fmr     %f2, %f0
        fmr     %f3, %f0
        fmr     %f4, %f0
        fmr     %f5, %f0
        fmr     %f6, %f0
        fmr     %f7, %f0
        fmr     %f8, %f0
        fmr     %f9, %f0
        fmr     %f10, %f0
        fmr     %f11, %f0
        fmr     %f12, %f0
        fmr     %f13, %f0
        /* the volatile condition fields: each "greater than" */
        cmpdi   %cr0, %r0, 0
        cmpdi   %cr1, %r0, 0
        cmpdi   %cr5, %r0, 0
        cmpdi   %cr6, %r0, 0
        cmpdi   %cr7, %r0, 0
        blr
        .size   \name, .-\name
.endm

#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) wrap name, id, result
#include "kelolib_routines.h"

        .section .note.GNU-stack,"",%progbits
