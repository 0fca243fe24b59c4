/* Sums an array read with getarray, timing the sum. */
#include <kelolib.h>

int main(void) {
  int values[16];
  int count = getarray(values);
  putarray(count, values);
  _kelo_starttime(1);
  int sum = 0;
  for (int i = 0; i < count; i++) sum += values[i];
  _kelo_stoptime(2);
  putint(sum);
  putch('\n');
  return 0;
}
