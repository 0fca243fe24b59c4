/* What every kernel shares: the library's timer and output, and one
 * pseudo-random sequence, so that each build of a kernel does the same
 * work on the same data. A kernel times its work between one
 * _kelo_starttime and one _kelo_stoptime and prints a checksum. */
#ifndef KERNEL_H
#define KERNEL_H

void _kelo_starttime(int tag);
void _kelo_stoptime(int tag);
void putint(int value);
void putch(int character);

static unsigned kernel_seed = 12345u;

static inline unsigned next_random(void)
{
  kernel_seed = kernel_seed * 1103515245u + 12345u;
  return kernel_seed >> 8;
}

static inline void print_sum(unsigned sum)
{
  putint((int)sum);
  putch('\n');
}

#endif
