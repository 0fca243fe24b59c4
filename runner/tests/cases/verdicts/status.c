/* Exits with the status that status.status expects. */
#include <kelolib.h>

int main(void) {
  putint(3);
  putch('\n');
  return 3;
}
