/* A sandboxed stage's command, run inside its sandbox as
 * `sandbox FD PWD COMMAND...`, which writes how the command ended to
 * descriptor FD: "status W" with its wait status, or "exec E" with the errno
 * of an exec that failed. bwrap's own exit status folds a death by signal N
 * into 128 + N, which a program may as well return by itself.
 *
 * PWD is "=VALUE" where the stage's environment held PWD=VALUE, and empty
 * where it held none: bwrap sets its own, and a variable more or less
 * changes what a program's start costs, which counts must not show.
 *
 * kelorun builds it with the machine's gcc when a run is to be sandboxed: a
 * few hundred microseconds a stage where an interpreter's start would take
 * milliseconds. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
  if (argc < 4)
    return 125;
  int fd = atoi(argv[1]);
  /* The command never holds it. */
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
    return 125;
  if (argv[2][0] == '=')
    setenv("PWD", argv[2] + 1, 1);
  else
    unsetenv("PWD");
  pid_t pid = fork();
  if (pid < 0)
    return 126;
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    dprintf(fd, "exec %d\n", errno);
    _exit(127);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return 126;
  dprintf(fd, "status %d\n", status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
