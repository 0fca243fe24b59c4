/* Stores through a null pointer. */
#include <kelolib.h>

int main(void) {
  putint(1);
  *(volatile int *)0 = 1;
  return 0;
}
