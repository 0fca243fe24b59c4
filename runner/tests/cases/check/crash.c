/* Stores through a wild pointer: the checking build explains the crash. */
#include <kelolib.h>

int main(void) {
  putint(1);
  *(volatile int *)8 = 1;
  return 0;
}
