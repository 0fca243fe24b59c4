/* Passes an array its compiler lost: the checking build finds it and the
 * program goes on. */
#include <kelolib.h>

int main(void) {
  int *volatile values = 0;
  putarray(3, values);
  putint(5);
  putch('\n');
  return 0;
}
