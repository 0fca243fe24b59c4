/* Writes to standard error before the report, and times two intervals. */
#include <kelolib.h>
#include <stdio.h>

int main(void) {
  fputs("note: starting\n", stderr);
  _kelo_starttime(7);
  putint(1);
  _kelo_stoptime(8);
  _kelo_starttime(9);
  putch('\n');
  _kelo_stoptime(10);
  return 0;
}
