/* Polynomial evaluation by Horner's rule in double: a latency-bound chain. */
#include "kernel.h"
#define DEGREE 32
static double coefficient[DEGREE + 1];

int main(void)
{
  for (int i = 0; i <= DEGREE; i++) coefficient[i] = (double)(next_random() % 100) / 100.0;
  double total = 0;
  _kelo_starttime(__LINE__);
  for (int p = 0; p < 30000; p++) {
    double x = (double)p / 30000.0, v = 0;
    for (int i = DEGREE; i >= 0; i--) v = v * x + coefficient[i];
    total += v;
  }
  _kelo_stoptime(__LINE__);
  print_sum((unsigned)(total * 100.0));
  return 0;
}
