/* Insertion sort of many short random arrays: short loops, data-dependent exits. */
#include "kernel.h"
#define LENGTH 48
#define ARRAYS 1500
static int data[LENGTH];

int main(void)
{
  unsigned sum = 0;
  _kelo_starttime(__LINE__);
  for (int r = 0; r < ARRAYS; r++) {
    for (int i = 0; i < LENGTH; i++) data[i] = (int)(next_random() & 0xffff);
    for (int i = 1; i < LENGTH; i++) {
      int v = data[i], j = i - 1;
      while (j >= 0 && data[j] > v) { data[j + 1] = data[j]; j--; }
      data[j + 1] = v;
    }
    sum += (unsigned)data[r % LENGTH];
  }
  _kelo_stoptime(__LINE__);
  print_sum(sum);
  return 0;
}
