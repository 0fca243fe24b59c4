/* Must draw a format warning: putf checks its arguments like printf. */
#include "kelolib.h"

void caller(void)
{
    putf("%d\n", "not an integer");
}
