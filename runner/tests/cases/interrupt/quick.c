/* Ends at once, so that its result is in before the interrupt. */
#include <kelolib.h>

int main(void) {
  putint(1);
  putch('\n');
  return 0;
}
