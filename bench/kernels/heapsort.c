/* Heapsort of random integers: sift-down with unpredictable branches. */
#include "kernel.h"
#define N 50000
static int data[N];

static void sift(int *a, int root, int end)
{
  for (;;) {
    int child = 2 * root + 1;
    if (child >= end) return;
    if (child + 1 < end && a[child] < a[child + 1]) child++;
    if (a[root] >= a[child]) return;
    int t = a[root]; a[root] = a[child]; a[child] = t;
    root = child;
  }
}

int main(void)
{
  for (int i = 0; i < N; i++) data[i] = (int)(next_random() % 1000000);
  _kelo_starttime(__LINE__);
  /* Slots from N / 2 on have no children. Going backwards makes both subtrees of i heaps before i
     is sifted; the last parent, 24999, has the single child 49999. */
  for (int i = N / 2 - 1; i >= 0; i--) sift(data, i, N);
  /* The largest value left moves to data[end], and passing end as the bound keeps it out of later
     sifts. */
  for (int end = N - 1; end > 0; end--) {
    int t = data[0]; data[0] = data[end]; data[end] = t;
    sift(data, 0, end);
  }
  _kelo_stoptime(__LINE__);
  unsigned sum = 0;
  for (int i = 0; i < N; i += 83) sum = sum * 31 + (unsigned)data[i];
  print_sum(sum);
  return 0;
}
