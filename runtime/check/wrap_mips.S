/* The checking build's wrappers for 32-bit MIPS (o32, both ways round):
 * each routine's name is a wrapper that checks the call, runs the library's
 * routine and then poisons what the ABI does not keep across a call. MIPS
 * has no condition flags. Calls go through $25 and the GOT, as position-
 * independent code's do. */
#define POISON 0x6b6b6b6b

        .abicalls
        .text
/* The wrapper's frame, 96 bytes: the 16-byte home area of its callees'
 * arguments, $gp at 16, $ra at 20, $16 to $18 at 24, $4 to $7 at 40, $f12
 * and $f14 at 56, the result at 72, the poison at 88. $16 holds the stack pointer at entry,
 * $17 the bytes copied, $18 the frame. Below it a frame for the routine:
 * the caller's home area and stack arguments copied, at least 16 bytes. */
.macro wrap name, id, result
        .globl  \name
        .type   \name, @function
        .ent    \name
\name:
        .set    noreorder
        .cpload $25
        .set    reorder
        move    $8, $sp
        addiu   $9, $sp, -96
        li      $10, -8
        and     $9, $9, $10
        move    $sp, $9
        sw      $28, 16($sp)
        sw      $31, 20($sp)
        sw      $16, 24($sp)
        sw      $17, 28($sp)
        sw      $18, 32($sp)
        move    $16, $8
        move    $18, $sp
        sw      $4, 40($sp)
        sw      $5, 44($sp)
        sw      $6, 48($sp)
        sw      $7, 52($sp)
        sdc1    $f12, 56($sp)
        sdc1    $f14, 64($sp)
        li      $4, \id
        move    $5, $16
        move    $6, $31
        addiu   $7, $sp, 40
        la      $25, kelolib_check_entry
        jalr    $25
        lw      $28, 16($18)
        bltz    $2, 2f
        move    $17, $2
        subu    $9, $18, $2
        addiu   $9, $9, -16
        li      $10, -8
        and     $9, $9, $10
        move    $sp, $9
        li      $11, 0
1:      sltu    $12, $11, $17
        beqz    $12, 3f
        addu    $13, $16, $11
        lw      $14, 0($13)
        addu    $13, $sp, $11
        sw      $14, 0($13)
        addiu   $11, $11, 4
        b       1b
3:      lw      $4, 40($18)
        lw      $5, 44($18)
        lw      $6, 48($18)
        lw      $7, 52($18)
        ldc1    $f12, 56($18)
        ldc1    $f14, 64($18)
        la      $25, __kelolib_impl_\name
        jalr    $25
        /* the result, kept over the call that marks the routine done */
        move    $sp, $18
        lw      $28, 16($sp)
        sw      $2, 72($sp)
        sw      $3, 76($sp)
        sdc1    $f0, 80($sp)
        la      $25, kelolib_check_leave
        jalr    $25
        lw      $28, 16($sp)
        lw      $2, 72($sp)
        lw      $3, 76($sp)
        ldc1    $f0, 80($sp)
2:      /* the floating registers, whole doubles from the frame, in any FP mode */
        li      $8, POISON
        sw      $8, 88($18)
        sw      $8, 92($18)
.ifnc \result,float
        ldc1    $f0, 88($18)
.endif
        ldc1    $f2, 88($18)
        ldc1    $f4, 88($18)
        ldc1    $f6, 88($18)
        ldc1    $f8, 88($18)
        ldc1    $f10, 88($18)
        ldc1    $f12, 88($18)
        ldc1    $f14, 88($18)
        ldc1    $f16, 88($18)
        ldc1    $f18, 88($18)
        move    $sp, $18
        lw      $31, 20($sp)
        lw      $17, 28($sp)
        lw      $18, 32($sp)
        move    $8, $16
        lw      $16, 24($sp)
        move    $sp, $8
        li      $8, POISON
        .set    noat
        move    $1, $8
        .set    at
.ifc \result,void
        move    $2, $8
.endif
        move    $3, $8
        move    $4, $8
        move    $5, $8
        move    $6, $8
        move    $7, $8
        move    $9, $8
        move    $10, $8
        move    $11, $8
        move    $12, $8
        move    $13, $8
        move    $14, $8
        move    $15, $8
        move    $24, $8
        mthi    $8
        mtlo    $8
        move    $25, $8
        jr      $31
        .end    \name
        .size   \name, .-\name
.endm

#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) wrap name, id, result
#include "kelolib_routines.h"

        .section .note.GNU-stack,"",%progbits
