/* Buggy 64-bit MIPS output (n64), one function a bug kind
 * (tests/check/driver.c runs them). Each writes a value that only a program
 * without the bug would write the same way every time. MIPS keeps a 32-bit
 * result sign-extended and has no flags, so those kinds have no row here. */
        .abicalls
        .text
/* $12 kept over a call: it holds 7 only by luck. */
        .globl  bug_caller_saved
        .type   bug_caller_saved, @function
        .ent    bug_caller_saved
bug_caller_saved:
        .set    noreorder
        .cpsetup $25, $13, bug_caller_saved
        .set    reorder
        daddiu  $sp, $sp, -32
        sd      $31, 24($sp)
        sd      $13, 16($sp)
        li      $12, 7
        li      $4, 65
        dla     $25, putch
        jalr    $25
        move    $4, $12
        dla     $25, putint
        jalr    $25
        ld      $31, 24($sp)
        ld      $28, 16($sp)
        daddiu  $sp, $sp, 32
        jr      $31
        .end    bug_caller_saved
        .size   bug_caller_saved, .-bug_caller_saved

/* A call with the stack pointer 4 off a multiple of 8: a frame sized in
 * bytes and never rounded. */
        .globl  bug_misaligned_stack
        .type   bug_misaligned_stack, @function
        .ent    bug_misaligned_stack
bug_misaligned_stack:
        .set    noreorder
        .cpsetup $25, $13, bug_misaligned_stack
        .set    reorder
        daddiu  $sp, $sp, -32
        sd      $31, 24($sp)
        sd      $13, 16($sp)
        li      $4, 9
        dla     $25, putint
        daddiu  $sp, $sp, -4
        jalr    $25
        daddiu  $sp, $sp, 4
        ld      $31, 24($sp)
        ld      $28, 16($sp)
        daddiu  $sp, $sp, 32
        jr      $31
        .end    bug_misaligned_stack
        .size   bug_misaligned_stack, .-bug_misaligned_stack

        .section .note.GNU-stack,"",%progbits
