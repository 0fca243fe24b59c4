/* The counting plugin's worst case: a timed loop of blocks of two or three
 * instructions, so that the add each block takes is a large part of it. */
#include <stdio.h>

void _kelo_starttime(int tag);
void _kelo_stoptime(int tag);

int main(void)
{
	_kelo_starttime(1);
	for (unsigned i = 200000000; i; i--)
		__asm__ volatile("");
	_kelo_stoptime(1);
	return 0;
}
