/* Leaves through _exit, which skips the exit report. */
#include <kelolib.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
  putint(5);
  putch('\n');
  fflush(stdout);
  _exit(0);
}
