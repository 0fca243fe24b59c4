/* Work for the counting plugin's cost: a sort, which calls through a pointer
 * and branches on data, and an arithmetic loop, in one timed interval. */
#include <stdio.h>
#include <stdlib.h>

void _kelo_starttime(int tag);
void _kelo_stoptime(int tag);

#define VALUES 500000

static int compare(const void *a, const void *b)
{
	int x = *(const int *)a, y = *(const int *)b;
	return (x > y) - (x < y);
}

static int values[VALUES];

int main(void)
{
	unsigned seed = 1;
	long sum = 0;
	_kelo_starttime(1);
	for (int i = 0; i < VALUES; i++) {
		seed = seed * 1103515245 + 12345;
		values[i] = (int)(seed >> 8);
	}
	qsort(values, VALUES, sizeof *values, compare);
	for (int i = 0; i < 30000000; i++)
		sum += i ^ (sum >> 3);
	_kelo_stoptime(2);
	printf("%ld %d\n", sum, values[VALUES / 2]);
	return 0;
}
