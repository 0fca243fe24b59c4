/* A name with a space and a quote: every command must take it as one argument. */
#include <kelolib.h>

int main(void) {
  int a = getint();
  int b = getint();
  putint(a + b);
  putch('\n');
  return 0;
}
