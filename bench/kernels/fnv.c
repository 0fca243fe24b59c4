/* FNV-1a hashing of a byte buffer, one multiply a byte. */
#include "kernel.h"
#define N 65536
static unsigned char buffer[N];

int main(void)
{
  for (int i = 0; i < N; i++) buffer[i] = (unsigned char)next_random();
  unsigned total = 0;
  _kelo_starttime(__LINE__);
  for (int r = 0; r < 40; r++) {
    unsigned h = 2166136261u + (unsigned)r;
    for (int i = 0; i < N; i++) h = (h ^ buffer[i]) * 16777619u;
    total += h;
  }
  _kelo_stoptime(__LINE__);
  print_sum(total);
  return 0;
}
