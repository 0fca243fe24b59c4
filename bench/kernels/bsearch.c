/* Binary searches in a sorted array: a load and a hard branch a step. */
#include "kernel.h"
#define N 65536
static int sorted[N];

int main(void)
{
  for (int i = 0; i < N; i++) sorted[i] = 3 * i + (int)(next_random() % 3);
  unsigned found = 0;
  _kelo_starttime(__LINE__);
  for (int q = 0; q < 60000; q++) {
    int key = (int)(next_random() % (3 * N)), lo = 0, hi = N;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (sorted[mid] < key) lo = mid + 1; else hi = mid;
    }
    found += lo < N && sorted[lo] == key;
  }
  _kelo_stoptime(__LINE__);
  print_sum(found);
  return 0;
}
