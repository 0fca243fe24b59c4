/* Counting the placements of N queens by backtracking over bit masks. */
#include "kernel.h"

static unsigned place(unsigned columns, unsigned left, unsigned right, unsigned all)
{
  if (columns == all) return 1;
  unsigned count = 0, free_ = all & ~(columns | left | right);
  while (free_) {
    unsigned bit = free_ & -free_;
    free_ ^= bit;
    count += place(columns | bit, (left | bit) << 1, (right | bit) >> 1, all);
  }
  return count;
}

int main(void)
{
  _kelo_starttime(__LINE__);
  unsigned n = place(0, 0, 0, (1u << 11) - 1);
  _kelo_stoptime(__LINE__);
  print_sum(n);
  return 0;
}
