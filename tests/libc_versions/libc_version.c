/* Prints the version of the C library that the program runs with, for
 * run.sh to check that it is the release it asked for. */
#include <gnu/libc-version.h>
#include <stdio.h>

int main(void)
{
    puts(gnu_get_libc_version());
    return 0;
}
