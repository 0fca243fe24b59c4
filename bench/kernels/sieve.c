/* Sieve of Eratosthenes over bytes, repeated. */
#include "kernel.h"
#define N 200000
static unsigned char composite[N];

int main(void)
{
  unsigned primes = 0;
  _kelo_starttime(__LINE__);
  for (int r = 0; r < 4; r++) {
    for (int i = 0; i < N; i++) composite[i] = 0;
    /* The last i is 447, as 448 * 448 is 200704; smaller factors have already marked multiples
       below i * i. */
    for (int i = 2; (long)i * i < N; i++)
      if (!composite[i])
        for (int j = i * i; j < N; j += i) composite[j] = 1;
    /* Accumulates across all four rounds. */
    for (int i = 2; i < N; i++) primes += !composite[i];
  }
  _kelo_stoptime(__LINE__);
  print_sum(primes);
  return 0;
}
