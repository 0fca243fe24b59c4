/* Walking a linked list laid out in random order: each load waits on the last. */
#include "kernel.h"
#define N 65536
static int next_of[N], value[N];

int main(void)
{
  for (int i = 0; i < N; i++) next_of[i] = i;
  for (int i = N - 1; i > 0; i--) {
    int j = (int)(next_random() % (unsigned)i), t = next_of[i];
    next_of[i] = next_of[j]; next_of[j] = t;
    value[i] = (int)(next_random() & 255);
  }
  unsigned sum = 0;
  _kelo_starttime(__LINE__);
  for (int r = 0; r < 8; r++)
    for (int at = next_of[0], k = 0; k < N; k++, at = next_of[at]) sum += (unsigned)value[at];
  _kelo_stoptime(__LINE__);
  print_sum(sum);
  return 0;
}
