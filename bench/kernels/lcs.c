/* Longest common subsequence by dynamic programming over two rows. */
#include "kernel.h"
#define N 1200
static char a[N], b[N];
/* Element 0 of both rows stays 0, the length against an empty prefix, so j - 1 needs no special
   case. */
static int previous[N + 1], current[N + 1];

int main(void)
{
  for (int i = 0; i < N; i++) { a[i] = (char)('a' + next_random() % 4); b[i] = (char)('a' + next_random() % 4); }
  _kelo_starttime(__LINE__);
  for (int i = 1; i <= N; i++) {
    for (int j = 1; j <= N; j++) {
      int up = previous[j], left = current[j - 1];
      current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : up > left ? up : left;
    }
    /* The next row reads this one as previous, and after the last row the answer is in
       previous[N]. */
    for (int j = 0; j <= N; j++) previous[j] = current[j];
  }
  _kelo_stoptime(__LINE__);
  print_sum((unsigned)previous[N]);
  return 0;
}
