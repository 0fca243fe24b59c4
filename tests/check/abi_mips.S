/* Buggy 32-bit MIPS output (o32), one function a bug kind
 * (tests/check/driver.c runs them). Each writes a value that only a program
 * without the bug would write the same way every time. MIPS has no flags. */
        .abicalls
        .text
/* $t3 kept over a call: it holds 7 only by luck. */
        .globl  bug_caller_saved
        .type   bug_caller_saved, @function
        .ent    bug_caller_saved
bug_caller_saved:
        .set    noreorder
        .cpload $25
        .set    reorder
        addiu   $sp, $sp, -32
        sw      $31, 28($sp)
        .cprestore 16
        li      $11, 7
        li      $4, 65
        la      $25, putch
        jalr    $25
        move    $4, $11
        la      $25, putint
        jalr    $25
        lw      $31, 28($sp)
        addiu   $sp, $sp, 32
        jr      $31
        .end    bug_caller_saved
        .size   bug_caller_saved, .-bug_caller_saved

/* A call with the stack pointer 4 off a multiple of 8. */
        .globl  bug_misaligned_stack
        .type   bug_misaligned_stack, @function
        .ent    bug_misaligned_stack
bug_misaligned_stack:
        .set    noreorder
        .cpload $25
        .set    reorder
        addiu   $sp, $sp, -36
        sw      $31, 32($sp)
        .cprestore 16
        li      $4, 9
        la      $25, putint
        jalr    $25
        lw      $31, 32($sp)
        addiu   $sp, $sp, 36
        jr      $31
        .end    bug_misaligned_stack
        .size   bug_misaligned_stack, .-bug_misaligned_stack

        .section .note.GNU-stack,"",%progbits
