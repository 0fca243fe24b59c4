/* Dies by SIGABRT, which abort.status expects as the shell's 128 + 6. */
#include <stdlib.h>

int main(void) {
  abort();
}
