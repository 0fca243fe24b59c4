/* README's prog.c: what tests/asm_callers/ do, in C. It times the reading
 * of two integers and writes their sum and the timer cursor, "42\n2\n" for
 * the input "40 2". */
#include <kelolib.h>

int main(void)
{
    _kelo_starttime(1);
    int sum = getint();
    sum += getint();
    _kelo_stoptime(2);
    putint(sum);
    putch('\n');
    putint(_kelo_idx);
    putch('\n');
    return 0;
}
