/* One timed interval that sleeps for one of a few lengths, chosen by
 * argv[1]'s first digit with no arithmetic on it, linked with the library's
 * own timer family: the stop and the report take other paths as the
 * interval grows, and none of that may reach the program's counts. */
#include <time.h>

#include "kelolib.h"

int main(int argc, char **argv) {
  /* none, 20 ms, 1.1 s */
  static const struct timespec pauses[] = {{0, 0}, {0, 20000000}, {1, 100000000}};
  unsigned which = argc > 1 ? (unsigned)(argv[1][0] - '0') % 3 : 0;
  _kelo_starttime(1);
  nanosleep(&pauses[which], NULL);
  _kelo_stoptime(1);
  _kelo_starttime(2);
  _kelo_stoptime(2);
  return 0;
}
