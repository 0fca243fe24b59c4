/* Single-precision matrix product, i-k-j order: a loop compilers vectorise. */
#include "kernel.h"
#define N 96
static float a[N][N], b[N][N], c[N][N];

int main(void)
{
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      a[i][j] = (float)(next_random() % 1000) / 1000.0f;
      b[i][j] = (float)(next_random() % 1000) / 1000.0f;
    }
  _kelo_starttime(__LINE__);
  /* c is not cleared between rounds, so it accumulates twelve products. Each entry stays below 12
     * 96 = 1152, so the scaled value in the checksum fits an unsigned. */
  for (int r = 0; r < 12; r++)
    for (int i = 0; i < N; i++)
      for (int k = 0; k < N; k++) {
        float x = a[i][k];
        for (int j = 0; j < N; j++) c[i][j] += x * b[k][j];
      }
  _kelo_stoptime(__LINE__);
  unsigned sum = 0;
  for (int i = 0; i < N; i++) sum = sum * 31 + (unsigned)(c[i][(i * 5) % N] * 16.0f);
  print_sum(sum);
  return 0;
}
