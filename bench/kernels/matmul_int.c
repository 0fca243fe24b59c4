/* Integer matrix product, i-j-k order: a strided inner loop. */
#include "kernel.h"
#define N 160
static int a[N][N], b[N][N], c[N][N];

int main(void)
{
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) { a[i][j] = (int)(next_random() % 100); b[i][j] = (int)(next_random() % 100); }
  _kelo_starttime(__LINE__);
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      int s = 0;
      /* Each step of k moves a whole row down b. The sum is at most 160 * 99 * 99 = 1568160, well
         within an int. */
      for (int k = 0; k < N; k++) s += a[i][k] * b[k][j];
      c[i][j] = s;
    }
  _kelo_stoptime(__LINE__);
  unsigned sum = 0;
  /* 7 and 160 share no factor, so the sample takes one entry from every row and every column. */
  for (int i = 0; i < N; i++) sum = sum * 31 + (unsigned)c[i][(i * 7) % N];
  print_sum(sum);
  return 0;
}
