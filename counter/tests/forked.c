/* A parent and a forked child that each work and time, differently. */
#include <sys/wait.h>
#include <unistd.h>

void _kelo_starttime(int tag);
void _kelo_stoptime(int tag);

__attribute__((noinline)) static void spin(int n) {
  for (volatile int i = 0; i < n; i++)
    ;
}

int main(void) {
  _kelo_starttime(1);
  pid_t child = fork();
  if (child == 0) {
    spin(30000);
    _kelo_stoptime(2);
    _exit(0);
  }
  spin(1000);
  waitpid(child, NULL, 0);
  _kelo_stoptime(1);
  return 0;
}
