/* Asks for 256 MiB, more than the address space that the test allows. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char *block = malloc(256 << 20);
  puts(block ? "granted" : "refused");
  return 0;
}
