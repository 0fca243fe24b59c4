/* The Mandelbrot set on a grid, single precision: a dependent chain a point. */
#include "kernel.h"
#define SIDE 160

int main(void)
{
  unsigned inside = 0;
  _kelo_starttime(__LINE__);
  for (int py = 0; py < SIDE; py++)
    for (int px = 0; px < SIDE; px++) {
      float cr = -2.0f + 2.5f * (float)px / SIDE, ci = -1.25f + 2.5f * (float)py / SIDE;
      float zr = 0, zi = 0;
      int n = 0;
      while (n < 100 && zr * zr + zi * zi < 4.0f) {
        float t = zr * zr - zi * zi + cr;
        zi = 2.0f * zr * zi + ci;
        zr = t;
        n++;
      }
      inside += (unsigned)n;
    }
  _kelo_stoptime(__LINE__);
  print_sum(inside);
  return 0;
}
