/* Bitwise CRC-32: shifts, masks and a branch on each bit. */
#include "kernel.h"
#define N 16384
static unsigned char buffer[N];

int main(void)
{
  for (int i = 0; i < N; i++) buffer[i] = (unsigned char)next_random();
  unsigned crc = 0xffffffffu;
  _kelo_starttime(__LINE__);
  for (int r = 0; r < 8; r++)
    for (int i = 0; i < N; i++) {
      crc ^= buffer[i];
      for (int b = 0; b < 8; b++) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
  _kelo_stoptime(__LINE__);
  print_sum(~crc);
  return 0;
}
