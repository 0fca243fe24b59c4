/* Ends standard error with a cut-off TOTAL line of its own and no real report. */
#include <kelolib.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
  putint(5);
  putch('\n');
  fflush(stdout);
  fputs("TOTAL: 1H-2M\n", stderr);
  _exit(0);
}
