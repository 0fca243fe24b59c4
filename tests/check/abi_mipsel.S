/* 32-bit MIPS the other way round: the same programs. */
#include "abi_mips.S"
