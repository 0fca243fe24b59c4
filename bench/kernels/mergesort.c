/* Top-down merge sort of random integers through a scratch array. */
#include "kernel.h"
/* Times only the sort: filling data comes before the clock starts, and a checksum of every 89th
   element is printed after it stops. */
#define N 60000
static int data[N], scratch[N];

static void sort(int lo, int hi)
{
  if (hi - lo < 2) return;
  int mid = (lo + hi) / 2;
  sort(lo, mid);
  sort(mid, hi);
  /* Both halves are sorted by now; ties take the left element, which keeps the sort stable. */
  int i = lo, j = mid, k = lo;
  while (i < mid && j < hi) scratch[k++] = data[i] <= data[j] ? data[i++] : data[j++];
  while (i < mid) scratch[k++] = data[i++];
  while (j < hi) scratch[k++] = data[j++];
  for (k = lo; k < hi; k++) data[k] = scratch[k];
}

int main(void)
{
  for (int i = 0; i < N; i++) data[i] = (int)(next_random() % 1000000);
  _kelo_starttime(__LINE__);
  sort(0, N);
  _kelo_stoptime(__LINE__);
  unsigned sum = 0;
  for (int i = 0; i < N; i += 89) sum = sum * 31 + (unsigned)data[i];
  print_sum(sum);
  return 0;
}
