/* A correct program: nothing to find. */
#include <kelolib.h>

int main(void) {
  int a = getint();
  putint(a + getint());
  putch('\n');
  return 0;
}
