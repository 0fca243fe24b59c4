/* A program whose own constructor and destructor time work, as a program's
 * set-up and tear-down do: the library's start hook must run before them and
 * its report after them, however the program and the library are linked. */
#include "kelolib.h"

__attribute__((constructor)) static void set_up(void)
{
    _kelo_starttime(1); /* a whole interval before main */
    _kelo_stoptime(2);
    _kelo_starttime(7); /* one that main ends */
}

__attribute__((destructor)) static void tear_down(void)
{
    _kelo_stoptime(9); /* ends the one that main starts */
}

int main(void)
{
    _kelo_stoptime(8);
    _kelo_starttime(3);
    return 0;
}
