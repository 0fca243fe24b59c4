/* Prefix sums and a stencil over integers, repeated. */
#include "kernel.h"
#define N 50000
static int data[N], out[N];

int main(void)
{
  for (int i = 0; i < N; i++) data[i] = (int)(next_random() % 100);
  _kelo_starttime(__LINE__);
  for (int r = 0; r < 24; r++) {
    int s = 0;
    /* Values stay at most 127, so s cannot pass 6,350,000 and fits an int. */
    for (int i = 0; i < N; i++) { s += data[i]; out[i] = s; }
    /* Reads only out, so overwriting data in place is harmless; the two end elements never change. */
    for (int i = 1; i < N - 1; i++) data[i] = (out[i - 1] + 2 * out[i] + out[i + 1]) & 127;
  }
  _kelo_stoptime(__LINE__);
  unsigned sum = 0;
  for (int i = 0; i < N; i += 71) sum = sum * 31 + (unsigned)data[i];
  print_sum(sum);
  return 0;
}
