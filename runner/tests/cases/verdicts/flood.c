/* Writes without end; the runner cuts it at its output cap. */
#include <kelolib.h>

int main(void) {
  for (;;) {
    putch('y');
    putch('\n');
  }
}
