/* Asks for 768 MiB, more than the address space that the test allows. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char *block = malloc(768u << 20);
  puts(block ? "granted" : "refused");
  return 0;
}
