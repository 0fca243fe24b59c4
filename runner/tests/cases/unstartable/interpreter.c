/* Names an ELF interpreter that no machine has, so that a static link makes
 * a program the kernel refuses to start (execve fails, ENOENT); a dynamic
 * link takes the system's own loader instead, and the program passes. */
#include <kelolib.h>

const char interpreter[] __attribute__((section(".interp"), used)) = "/nonexistent/ld-kelorun.so";

int main(void) {
  putint(1);
  putch('\n');
  return 0;
}
