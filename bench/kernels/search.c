/* Naive substring search over random text from a small alphabet. */
#include "kernel.h"
#define N 40000
static char text[N + 1];
static const char *const patterns[] = { "abca", "bbbc", "cacab", "aaaa", "abcdab" };

int main(void)
{
  for (int i = 0; i < N; i++) text[i] = (char)('a' + next_random() % 4);
  unsigned hits = 0;
  _kelo_starttime(__LINE__);
  for (int p = 0; p < 20; p++) {
    const char *pattern = patterns[p % 5];
    /* The static array's last byte stays zero, which ends this loop and stops a match from running
       past the text. */
    for (int i = 0; text[i]; i++) {
      int k = 0;
      while (pattern[k] && text[i + k] == pattern[k]) k++;
      /* Adds one only when the whole pattern matched; overlapping matches all count. */
      hits += !pattern[k];
    }
  }
  _kelo_stoptime(__LINE__);
  print_sum(hits);
  return 0;
}
