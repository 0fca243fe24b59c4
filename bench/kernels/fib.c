/* Doubly recursive Fibonacci: calls and returns. */
#include "kernel.h"

static unsigned fib(int n)
{
  return n < 2 ? (unsigned)n : fib(n - 1) + fib(n - 2);
}

int main(void)
{
  _kelo_starttime(__LINE__);
  unsigned f = fib(30);
  _kelo_stoptime(__LINE__);
  print_sum(f);
  return 0;
}
