/*
 * Prints 82: the loop steps 2, 42, 82, stopping once past 74.
 */
#include "kelolib.h"

int main()
{
    int value = 2;
    while (value < 75) {
        if (value < 100)
            value += 40;
    }
    putint(value);
    return 0;
}
