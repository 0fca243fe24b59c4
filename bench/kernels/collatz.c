/* Collatz sequence lengths: a data-dependent branch and a division by two. */
#include "kernel.h"

int main(void)
{
  unsigned longest = 0, total = 0;
  _kelo_starttime(__LINE__);
  for (unsigned start = 1; start < 30000; start++) {
    unsigned long n = start;
    unsigned length = 0;
    while (n != 1) { n = n % 2 ? 3 * n + 1 : n / 2; length++; }
    total += length;
    if (length > longest) longest = length;
  }
  _kelo_stoptime(__LINE__);
  print_sum(total * 31 + longest);
  return 0;
}
