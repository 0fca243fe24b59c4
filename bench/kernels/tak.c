/* Takeuchi's function: deep recursion with three arguments. */
#include "kernel.h"

static int tak(int x, int y, int z)
{
  return y < x ? tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) : z;
}

int main(void)
{
  _kelo_starttime(__LINE__);
  int t = tak(22, 16, 8) + tak(20, 12, 6);
  _kelo_stoptime(__LINE__);
  print_sum((unsigned)t);
  return 0;
}
