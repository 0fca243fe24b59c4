/* Quicksort of random integers, Hoare's partition, recursion on both sides. */
#include "kernel.h"
#define N 60000
static int data[N];

static void sort(int *a, int lo, int hi)
{
  while (lo < hi) {
    /* Both bounds are inclusive; i and j start one outside because the do loops step before they
       compare. */
    int pivot = a[(lo + hi) / 2], i = lo - 1, j = hi + 1;
    for (;;) {
      do i++; while (a[i] < pivot);
      do j--; while (a[j] > pivot);
      if (i >= j) break;
      int t = a[i]; a[i] = a[j]; a[j] = t;
    }
    /* The midpoint rounds down, so j ends below hi and both parts are smaller than the range. */
    sort(a, lo, j);
    lo = j + 1;
  }
}

int main(void)
{
  for (int i = 0; i < N; i++) data[i] = (int)(next_random() % 1000000);
  _kelo_starttime(__LINE__);
  sort(data, 0, N - 1);
  _kelo_stoptime(__LINE__);
  unsigned sum = 0;
  for (int i = 0; i < N; i += 97) sum = sum * 31 + (unsigned)data[i];
  print_sum(sum);
  return 0;
}
