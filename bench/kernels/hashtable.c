/* Open-addressing hash table: inserting and finding random keys. */
#include "kernel.h"
#define SLOTS 65536
#define KEYS 40000
static unsigned keys[SLOTS], values[SLOTS];

static unsigned hash(unsigned k)
{
  k ^= k >> 16; k *= 0x45d9f3bu; k ^= k >> 16;
  return k;
}

int main(void)
{
  unsigned found = 0;
  _kelo_starttime(__LINE__);
  for (int i = 0; i < KEYS; i++) {
    /* Setting the low bit keeps the key nonzero, because 0 marks an empty slot. At most 40000 of
       65536 slots fill, so a probe always ends. */
    unsigned k = next_random() | 1u, at = hash(k) & (SLOTS - 1);
    while (keys[at] && keys[at] != k) at = (at + 1) & (SLOTS - 1);
    keys[at] = k;
    values[at] += (unsigned)i;
  }
  /* Back to the starting seed, so the first KEYS lookups repeat the inserted keys and the rest are
     further draws. */
  kernel_seed = 12345u;
  for (int i = 0; i < 2 * KEYS; i++) {
    unsigned k = next_random() | 1u, at = hash(k) & (SLOTS - 1);
    while (keys[at] && keys[at] != k) at = (at + 1) & (SLOTS - 1);
    if (keys[at] == k) found += values[at];
  }
  _kelo_stoptime(__LINE__);
  print_sum(found);
  return 0;
}
