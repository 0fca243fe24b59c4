/* a*x + y and a dot product over float arrays: streaming, vectorisable. */
#include "kernel.h"
#define N 32768
static float x[N], y[N];

int main(void)
{
  for (int i = 0; i < N; i++) { x[i] = (float)(next_random() % 100) / 50.0f; y[i] = (float)(next_random() % 100); }
  float dot = 0;
  _kelo_starttime(__LINE__);
  for (int r = 0; r < 40; r++) {
    float a = 0.5f + (float)r / 64.0f;
    for (int i = 0; i < N; i++) y[i] = a * x[i] + y[i] * 0.5f;
    for (int i = 0; i < N; i++) dot += x[i] * y[i];
  }
  _kelo_stoptime(__LINE__);
  print_sum((unsigned)dot);
  return 0;
}
