/* Writes the right output but exits with 1. */
#include <kelolib.h>

int main(void) {
  putint(0);
  putch('\n');
  return 1;
}
