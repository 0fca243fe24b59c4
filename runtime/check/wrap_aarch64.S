/* The checking build's wrappers for AArch64 (AAPCS64): each routine's name
 * is a wrapper that checks the call, runs the library's routine and then
 * poisons what the ABI does not keep across a call. */
.macro poison_into reg
        movz    \reg, #0x6b6b, lsl #48
        movk    \reg, #0x6b6b, lsl #32
        movk    \reg, #0x6b6b, lsl #16
        movk    \reg, #0x6b6b
.endm

        .text
/* The frame: x29 and x30, the caller's stack pointer and x8, x0 to x7,
 * q0 to q7, 224 bytes, then the stack arguments copied for the routine.
 * The stack pointer is taken into x16 first and the frame aligned below
 * it: a misaligned one would fault at the first access. */
.macro wrap name, id, result
        .globl  \name
        .type   \name, %function
\name:
        mov     x16, sp
        sub     x17, x16, #224
        and     x17, x17, #-16
        mov     sp, x17
        stp     x29, x30, [sp, #0]
        mov     x29, sp
        stp     x16, x8, [sp, #16]
        stp     x0, x1, [sp, #32]
        stp     x2, x3, [sp, #48]
        stp     x4, x5, [sp, #64]
        stp     x6, x7, [sp, #80]
        stp     q0, q1, [sp, #96]
        stp     q2, q3, [sp, #128]
        stp     q4, q5, [sp, #160]
        stp     q6, q7, [sp, #192]
        mov     w0, #\id
        mov     x1, x16
        mov     x2, x30
        add     x3, sp, #32
        bl      kelolib_check_entry
        tbnz    x0, #63, 2f
        ldr     x9, [x29, #16]
        sub     x10, sp, x0
        and     x10, x10, #-16
        mov     sp, x10
        mov     x11, #0
1:      cmp     x11, x0
        b.hs    3f
        ldr     x12, [x9, x11]
        str     x12, [x10, x11]
        add     x11, x11, #8
        b       1b
3:      ldr     x8, [x29, #24]
        ldp     x0, x1, [x29, #32]
        ldp     x2, x3, [x29, #48]
        ldp     x4, x5, [x29, #64]
        ldp     x6, x7, [x29, #80]
        ldp     q0, q1, [x29, #96]
        ldp     q2, q3, [x29, #128]
        ldp     q4, q5, [x29, #160]
        ldp     q6, q7, [x29, #192]
        bl      __kelolib_impl_\name
        /* the result, kept over the call that marks the routine done */
        mov     sp, x29
        str     x0, [sp, #32]
        str     q0, [sp, #96]
        bl      kelolib_check_leave
        ldr     x0, [sp, #32]
        ldr     q0, [sp, #96]
2:      mov     sp, x29
        ldp     x29, x30, [sp, #0]
        ldr     x16, [sp, #16]
        mov     sp, x16
        poison_into x1
.ifc \result,int
        /* the upper half of a 32-bit result is the caller's to ignore */
        mov     w0, w0
        orr     x0, x0, x1, lsl #32
.else
        mov     x0, x1
.endif
        mov     x2, x1
        mov     x3, x1
        mov     x4, x1
        mov     x5, x1
        mov     x6, x1
        mov     x7, x1
        mov     x8, x1
        mov     x9, x1
        mov     x10, x1
        mov     x11, x1
        mov     x12, x1
        mov     x13, x1
        mov     x14, x1
        mov     x15, x1
        mov     x16, x1
        mov     x17, x1
.ifc \result,float
        dup     v1.2d, x1
        mov     v1.s[0], v0.s[0]
        mov     v0.16b, v1.16b
.else
        dup     v0.2d, x1
.endif
        dup     v1.2d, x1
        mov     v2.16b, v1.16b
        mov     v3.16b, v1.16b
        mov     v4.16b, v1.16b
        mov     v5.16b, v1.16b
        mov     v6.16b, v1.16b
        mov     v7.16b, v1.16b
        mov     v16.16b, v1.16b
        mov     v17.16b, v1.16b
        mov     v18.16b, v1.16b
        mov     v19.16b, v1.16b
        mov     v20.16b, v1.16b
        mov     v21.16b, v1.16b
        mov     v22.16b, v1.16b
        mov     v23.16b, v1.16b
        mov     v24.16b, v1.16b
        mov     v25.16b, v1.16b
        mov     v26.16b, v1.16b
        mov     v27.16b, v1.16b
        mov     v28.16b, v1.16b
        mov     v29.16b, v1.16b
        mov     v30.16b, v1.16b
        mov     v31.16b, v1.16b
        /* the flags: N and V set, Z and C clear, whatever the routine left */
        mov     x17, #0x90000000
        msr     nzcv, x17
        mov     x17, x1
        ret
        .size   \name, .-\name
.endm

#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) wrap name, id, result
#include "kelolib_routines.h"

        .section .note.GNU-stack,"",%progbits
