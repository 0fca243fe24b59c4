/* LSD radix sort, a byte a pass: counting, prefix sums and scattered stores. */
#include "kernel.h"
#define N 80000
static unsigned data[N], other[N];

int main(void)
{
  for (int i = 0; i < N; i++) data[i] = next_random();
  _kelo_starttime(__LINE__);
  for (int shift = 0; shift < 32; shift += 8) {
    unsigned count[257] = {0};
    /* Counting one slot up makes count[b] the start of bucket b after the sums: bytes 0, 0, 1 give
       starts 0 and 2. */
    for (int i = 0; i < N; i++) count[((data[i] >> shift) & 255) + 1]++;
    for (int b = 0; b < 256; b++) count[b + 1] += count[b];
    /* Going forward keeps equal bytes in order, which preserves the earlier passes' work. */
    for (int i = 0; i < N; i++) other[count[(data[i] >> shift) & 255]++] = data[i];
    for (int i = 0; i < N; i++) data[i] = other[i];
  }
  _kelo_stoptime(__LINE__);
  unsigned sum = 0;
  for (int i = 0; i < N; i += 101) sum = sum * 31 + data[i];
  print_sum(sum);
  return 0;
}
