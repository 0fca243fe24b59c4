/* Its third line has a tab where the expected output has a space. */
#include <kelolib.h>

int main(void) {
  putf("1\n2\nx\ty\n4\n");
  return 0;
}
