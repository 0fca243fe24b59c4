/* The checking build's wrappers for i386 (System V, i686): each routine's
 * name is a wrapper that checks the call, runs the library's routine and
 * then poisons what the ABI does not keep across a call. Arguments are on
 * the stack: the wrapper copies them for the routine. A float result is in
 * st(0), which is left alone. */
#define POISON 0x6b6b6b6b

        .text
.macro wrap name, id, result
        .globl  \name
        .type   \name, @function
\name:
        pushl   %ebp
        movl    %esp, %ebp
        subl    $32, %esp
        andl    $-16, %esp
        leal    8(%ebp), %eax           /* the stack pointer at the call, and the arguments */
        movl    $\id, 0(%esp)
        movl    %eax, 4(%esp)
        movl    4(%ebp), %ecx           /* the return address */
        movl    %ecx, 8(%esp)
        movl    %eax, 12(%esp)
        call    kelolib_check_entry
        testl   %eax, %eax
        js      2f
        subl    %eax, %esp
        andl    $-16, %esp
        xorl    %ecx, %ecx
1:      cmpl    %eax, %ecx
        jae     3f
        movl    8(%ebp,%ecx), %edx
        movl    %edx, (%esp,%ecx)
        addl    $4, %ecx
        jmp     1b
3:      call    __kelolib_impl_\name@PLT
        /* the result, kept over the call that marks the routine done */
        movl    %eax, -4(%ebp)
        leal    -16(%ebp), %esp
        andl    $-16, %esp
.ifc \result,float
        /* the x87 stack is empty at a call */
        fstps   -8(%ebp)
.endif
        call    kelolib_check_leave
.ifc \result,float
        flds    -8(%ebp)
.endif
        movl    -4(%ebp), %eax
2:      movl    %ebp, %esp
        popl    %ebp
        movl    $POISON, %ecx
        movl    %ecx, %edx
.ifnc \result,int
.ifnc \result,float
        movl    %ecx, %eax
.endif
.endif
        /* the flags: a fixed state, whatever the routine left */
        addl    %edx, %edx
        movl    %ecx, %edx
        ret
        .size   \name, .-\name
.endm

#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) wrap name, id, result
#include "kelolib_routines.h"

        .section .note.GNU-stack,"",%progbits
