/* N-body steps in double precision: square roots and divisions. */
#include "kernel.h"
/* Each step sums the pull of every other body into the velocities, then moves all bodies; a
   kinetic energy figure is printed at the end. */
#define BODIES 40
static double x[BODIES], y[BODIES], z[BODIES], vx[BODIES], vy[BODIES], vz[BODIES], m[BODIES];

static double root(double v)
{
  return __builtin_sqrt(v);
}

int main(void)
{
  for (int i = 0; i < BODIES; i++) {
    x[i] = (double)(next_random() % 1000); y[i] = (double)(next_random() % 1000);
    z[i] = (double)(next_random() % 1000); m[i] = 1.0 + (double)(next_random() % 10);
  }
  _kelo_starttime(__LINE__);
  for (int step = 0; step < 200; step++) {
    for (int i = 0; i < BODIES; i++)
      for (int j = 0; j < BODIES; j++) {
        if (i == j) continue;
        double dx = x[j] - x[i], dy = y[j] - y[i], dz = z[j] - z[i];
        /* The added 0.01 keeps d2 above zero, so two bodies at the same point cause no division by
           zero. */
        double d2 = dx * dx + dy * dy + dz * dz + 0.01, d = root(d2);
        /* Dividing by the cube of the distance also normalises dx, dy and dz. */
        double f = m[j] / (d2 * d);
        vx[i] += dx * f; vy[i] += dy * f; vz[i] += dz * f;
      }
    /* Positions move only after the pair loop, so all pairs see the same step's positions. */
    for (int i = 0; i < BODIES; i++) { x[i] += 0.01 * vx[i]; y[i] += 0.01 * vy[i]; z[i] += 0.01 * vz[i]; }
  }
  _kelo_stoptime(__LINE__);
  double e = 0;
  for (int i = 0; i < BODIES; i++) e += m[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]);
  print_sum((unsigned)(e * 1000.0));
  return 0;
}
