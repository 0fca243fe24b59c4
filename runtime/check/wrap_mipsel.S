/* 32-bit MIPS the other way round: the same wrappers. */
#include "wrap_mips.S"
