/* Times nothing, so its TOTAL is zero and a comparison falls back to wall time. */
#include <kelolib.h>

int main(void) {
  putint(7);
  putch('\n');
  return 0;
}
