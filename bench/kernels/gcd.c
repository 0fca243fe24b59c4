/* Euclid's algorithm on random pairs: integer division in a dependent chain. */
#include "kernel.h"

int main(void)
{
  unsigned total = 0;
  _kelo_starttime(__LINE__);
  for (int i = 0; i < 40000; i++) {
    unsigned a = next_random() | 1u, b = next_random() | 1u;
    while (b) { unsigned t = a % b; a = b; b = t; }
    total += a;
  }
  _kelo_stoptime(__LINE__);
  print_sum(total);
  return 0;
}
