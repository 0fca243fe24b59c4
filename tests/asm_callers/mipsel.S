/* Little-endian MIPS (o32) takes the same code as big-endian. */
#include "mips.S"
