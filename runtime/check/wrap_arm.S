/* The checking build's wrappers for 32-bit Arm (AAPCS, hard float): each
 * routine's name is a wrapper that checks the call, runs the library's
 * routine and then poisons what the ABI does not keep across a call. */
#define POISON 0x6b6b6b6b

        .syntax unified
        .arm
        .fpu    vfpv3-d16
        .text
/* r4 holds the stack pointer at entry less the four registers pushed, r5
 * the frame: r0 to r3 and d0 to d7, 80 bytes, then the stack arguments
 * copied for the routine. */
.macro wrap name, id, result
        .globl  \name
        .type   \name, %function
\name:
        push    {r4, r5, r6, lr}
        mov     r4, sp
        sub     r5, sp, #80
        bic     r5, r5, #15
        mov     sp, r5
        stm     sp, {r0-r3}
        add     r6, sp, #16
        vstm    r6, {d0-d7}
        mov     r0, #\id
        add     r1, r4, #16
        ldr     r2, [r4, #12]
        mov     r3, sp
        bl      kelolib_check_entry
        cmp     r0, #0
        blt     2f
        mov     r5, sp
        sub     ip, sp, r0
        bic     ip, ip, #15
        mov     sp, ip
        add     r1, r4, #16
        mov     r2, #0
1:      cmp     r2, r0
        bhs     3f
        ldr     r3, [r1, r2]
        str     r3, [ip, r2]
        add     r2, r2, #4
        b       1b
3:      add     r6, r5, #16
        vldm    r6, {d0-d7}
        ldm     r5, {r0-r3}
        bl      __kelolib_impl_\name
        /* the result, kept over the call that marks the routine done */
        mov     sp, r5
        str     r0, [sp]
        vstr    d0, [sp, #16]
        bl      kelolib_check_leave
        ldr     r0, [sp]
        vldr    d0, [sp, #16]
2:      mov     sp, r4
        pop     {r4, r5, r6, lr}
        movw    r1, #(POISON & 0xffff)
        movt    r1, #(POISON >> 16)
.ifc \result,void
        mov     r0, r1
.endif
        mov     r2, r1
        mov     r3, r1
        mov     ip, r1
.ifc \result,float
        vmov    s1, r1
.else
        vmov    d0, r1, r1
.endif
        vmov    d1, r1, r1
        vmov    d2, r1, r1
        vmov    d3, r1, r1
        vmov    d4, r1, r1
        vmov    d5, r1, r1
        vmov    d6, r1, r1
        vmov    d7, r1, r1
        /* the flags: N and V set, Z and C clear, whatever the routine left */
        mov     r3, #0x90000000
        msr     APSR_nzcvq, r3
        mov     r3, r1
        bx      lr
        .size   \name, .-\name
.endm

#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) wrap name, id, result
#include "kelolib_routines.h"

        .section .note.GNU-stack,"",%progbits
