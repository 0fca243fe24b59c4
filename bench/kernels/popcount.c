/* Counting set bits with the clear-lowest-bit loop, word by word. */
#include "kernel.h"
#define N 32768
static unsigned words[N];

int main(void)
{
  for (int i = 0; i < N; i++) words[i] = next_random() ^ next_random() << 8;
  unsigned bits = 0;
  _kelo_starttime(__LINE__);
  for (int r = 0; r < 3; r++)
    for (int i = 0; i < N; i++)
      for (unsigned w = words[i] + (unsigned)r; w; w &= w - 1) bits++;
  _kelo_stoptime(__LINE__);
  print_sum(bits);
  return 0;
}
