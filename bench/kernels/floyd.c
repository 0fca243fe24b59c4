/* Floyd-Warshall shortest paths on a dense random graph. */
#include "kernel.h"
#define N 120
static int d[N][N];

int main(void)
{
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) d[i][j] = i == j ? 0 : (int)(1 + next_random() % 1000);
  _kelo_starttime(__LINE__);
  /* k has to be the outermost loop: after pass k, d[i][j] is the shortest path whose intermediate
     nodes are all numbered k or lower, which pass k + 1 builds on. */
  for (int k = 0; k < N; k++)
    for (int i = 0; i < N; i++)
      for (int j = 0; j < N; j++)
        if (d[i][k] + d[k][j] < d[i][j]) d[i][j] = d[i][k] + d[k][j];
  _kelo_stoptime(__LINE__);
  unsigned sum = 0;
  for (int i = 0; i < N; i++) sum = sum * 31 + (unsigned)d[i][(i * 3) % N];
  print_sum(sum);
  return 0;
}
