/* Times a loop of 200000 steps. */
#include <kelolib.h>

int main(void) {
  _kelo_starttime(1);
  volatile unsigned spins = 0;
  for (int i = 0; i < 200000; i++) spins++;
  _kelo_stoptime(2);
  putint((int)spins);
  putch('\n');
  return 0;
}
