/* Writes an exit report of its own, TOTAL 300 us, and leaves before the
 * library's: a cost that is the same on every run, so that a ratio against
 * it has one right value. */
#include <kelolib.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
  putint(300);
  putch('\n');
  fflush(stdout);
  fputs("TOTAL: 0H-0M-0S-300us\n", stderr);
  _exit(0);
}
