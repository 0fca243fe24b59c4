/* The checking build's wrappers for 32-bit PowerPC (System V): each
 * routine's name is a wrapper that checks the call, runs the library's
 * routine and then poisons what the ABI does not keep across a call. */
        .text
/* The wrapper's frame, 128 bytes: its 8-byte header, r3 to r10 at 8, f1 to
 * f8 at 40, the condition register at 104 (a variadic call's cr1 says
 * whether floating arguments are in registers), r29 to r31 at 108, and a
 * scratch doubleword at 120. r31 holds the frame, r30 the stack pointer at
 * entry, r29 the bytes copied. Below it a frame for the routine: an 8-byte
 * header and the caller's stack arguments copied. */
.macro wrap name, id, result
        .globl  \name
        .type   \name, @function
\name:
        mflr    %r0
        stw     %r0, 4(%r1)
        mr      %r11, %r1
        addi    %r12, %r1, -128
        clrrwi  %r12, %r12, 4
        mr      %r1, %r12
        stw     %r11, 0(%r1)
        stw     %r29, 108(%r1)
        stw     %r30, 112(%r1)
        stw     %r31, 116(%r1)
        mr      %r31, %r1
        mr      %r30, %r11
        mfcr    %r0
        stw     %r0, 104(%r31)
        stw     %r3, 8(%r31)
        stw     %r4, 12(%r31)
        stw     %r5, 16(%r31)
        stw     %r6, 20(%r31)
        stw     %r7, 24(%r31)
        stw     %r8, 28(%r31)
        stw     %r9, 32(%r31)
        stw     %r10, 36(%r31)
        stfd    %f1, 40(%r31)
        stfd    %f2, 48(%r31)
        stfd    %f3, 56(%r31)
        stfd    %f4, 64(%r31)
        stfd    %f5, 72(%r31)
        stfd    %f6, 80(%r31)
        stfd    %f7, 88(%r31)
        stfd    %f8, 96(%r31)
        li      %r3, \id
        mr      %r4, %r30
        lwz     %r5, 4(%r30)
        addi    %r6, %r31, 8
        bl      kelolib_check_entry
        cmpwi   %r3, 0
        blt     2f
        mr      %r29, %r3
        addi    %r12, %r3, 8
        sub     %r12, %r31, %r12
        clrrwi  %r12, %r12, 4
        mr      %r1, %r12
        li      %r11, 8
        addi    %r12, %r29, 8
1:      cmpw    %r11, %r12
        bge     3f
        lwzx    %r0, %r30, %r11
        stwx    %r0, %r1, %r11
        addi    %r11, %r11, 4
        b       1b
3:      stw     %r31, 0(%r1)
        lwz     %r0, 104(%r31)
        mtcrf   0xff, %r0
        lwz     %r3, 8(%r31)
        lwz     %r4, 12(%r31)
        lwz     %r5, 16(%r31)
        lwz     %r6, 20(%r31)
        lwz     %r7, 24(%r31)
        lwz     %r8, 28(%r31)
        lwz     %r9, 32(%r31)
        lwz     %r10, 36(%r31)
        lfd     %f1, 40(%r31)
        lfd     %f2, 48(%r31)
        lfd     %f3, 56(%r31)
        lfd     %f4, 64(%r31)
        lfd     %f5, 72(%r31)
        lfd     %f6, 80(%r31)
        lfd     %f7, 88(%r31)
        lfd     %f8, 96(%r31)
        bl      __kelolib_impl_\name
        /* the result, kept over the call that marks the routine done */
        mr      %r1, %r31
        stw     %r3, 8(%r31)
        stfd    %f1, 40(%r31)
        bl      kelolib_check_leave
        lwz     %r3, 8(%r31)
        lfd     %f1, 40(%r31)
2:      lis     %r0, 0x6b6b
        ori     %r0, %r0, 0x6b6b
        stw     %r0, 120(%r31)
        stw     %r0, 124(%r31)
        lfd     %f0, 120(%r31)
.ifnc \result,float
        fmr     %f1, %f0
.endif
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
        mr      %r1, %r31
        lwz     %r29, 108(%r1)
        lwz     %r11, 112(%r1)
        lwz     %r31, 116(%r1)
        mr      %r1, %r30
        mr      %r30, %r11
        lwz     %r12, 4(%r1)
        mtlr    %r12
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
        /* the volatile condition fields: each "greater than" */
        cmpwi   %cr0, %r0, 0
        cmpwi   %cr1, %r0, 0
        cmpwi   %cr5, %r0, 0
        cmpwi   %cr6, %r0, 0
        cmpwi   %cr7, %r0, 0
        blr
        .size   \name, .-\name
.endm

#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) wrap name, id, result
#include "kelolib_routines.h"

        .section .note.GNU-stack,"",%progbits
