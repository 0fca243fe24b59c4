/* The program's own loop and write in plain C with no library: the
 * baseline for what the library adds to a whole run. */
#include <stdio.h>

int main(void)
{
    int value = 2;
    while (value < 75) {
        if (value < 100)
            value += 40;
    }
    printf("%d", value);
    return 0;
}
