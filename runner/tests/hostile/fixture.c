/* A test program that misbehaves as its case chooses: each case is a source
 * that defines one BEHAVIOUR_ macro and includes this file. */
#include <kelolib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

/* A process that has left the case's process group and session and waits
 * to be ended by someone. */
static void daemon_child(int keep_stdout)
{
  pid_t middle = fork();
  if (middle == 0) {
    setsid();
    if (fork() == 0) {
      if (!keep_stdout)
        close(1);
      for (;;)
        pause();
    }
    _exit(0);
  }
  waitpid(middle, NULL, 0);
}

#ifdef FLAGS
static int exists(const char *path)
{
  return access(path, F_OK) == 0;
}

static void touch(const char *path, long number)
{
  FILE *file = fopen(path, "w");
  fprintf(file, "%ld\n", number);
  fclose(file);
}

static void wait_for(const char *path)
{
  while (!exists(path))
    usleep(1000);
}

/* The helper of HELPER_CLEARED_ENV, this program run again with an empty
 * environment: up until the case it waits for has ended, and a moment
 * more, in which that case's end would have ended it too. */
static void helper(void)
{
  touch(FLAGS "/helper-up", getpid());
  wait_for(FLAGS "/b-pid");
  FILE *file = fopen(FLAGS "/b-pid", "r");
  long other = 0;
  if (fscanf(file, "%ld", &other) != 1)
    _exit(1);
  fclose(file);
  while (kill((pid_t)other, 0) == 0)
    usleep(1000);
  usleep(300000);
  touch(FLAGS "/helper-done", getpid());
  _exit(0);
}
#endif

static void flood(FILE *stream)
{
  static char block[4096];
  memset(block, 'x', sizeof block);
  for (;;)
    fwrite(block, 1, sizeof block, stream);
}

int main(int argc, char **argv)
{
#ifdef FLAGS
  if (argc > 1 && strcmp(argv[1], "helper") == 0)
    helper();
#else
  (void)argc;
  (void)argv;
#endif
#if defined(BEHAVIOUR_DAEMON)
  daemon_child(0);
#elif defined(BEHAVIOUR_DAEMON_HOLDING_STDOUT)
  daemon_child(1);
#elif defined(BEHAVIOUR_DAEMON_THEN_HANG)
  daemon_child(1);
  for (;;)
    pause();
#elif defined(BEHAVIOUR_MANY_DAEMONS)
  for (int i = 0; i < 20; i++)
    daemon_child(i % 2);
#elif defined(BEHAVIOUR_CHILD_IN_GROUP)
  if (fork() == 0)
    for (;;)
      pause();
#elif defined(BEHAVIOUR_STOPS_ITSELF)
  raise(SIGSTOP);
#elif defined(BEHAVIOUR_FLOODS_STDOUT)
  flood(stdout);
#elif defined(BEHAVIOUR_FLOODS_STDERR)
  flood(stderr);
#elif defined(BEHAVIOUR_KILLS_ITSELF)
  raise(SIGKILL);
#elif defined(BEHAVIOUR_REPORT_OF_LONG_NUMBERS)
  puts("1");
  fputs("TOTAL: 0H-0M-0S-", stderr);
  for (int i = 0; i < 5000; i++)
    fputc('9', stderr);
  fputs("us\n", stderr);
  fflush(stdout);
  _exit(0);
#elif defined(BEHAVIOUR_REPORT_OF_A_HUGE_TAG)
  puts("1");
  fputs("Timer@", stderr);
  for (int i = 0; i < 600; i++)
    fputc('7', stderr);
  fputs("-0001: 0H-0M-0S-1us\nTOTAL: 0H-0M-0S-1us\n", stderr);
  fflush(stdout);
  _exit(0);
#elif defined(BEHAVIOUR_NEGATIVE_TAGS)
  _kelo_starttime(-1);
  _kelo_stoptime(-20);
#elif defined(BEHAVIOUR_WRITES_ANY_BYTES)
  /* Controls, a terminal's colour escape, bytes that are not UTF-8, U+FFFE. */
  static const char bytes[] = "\x01\x02\x1b[31mred\x1b[0m\x7f\xff\xfe\xef\xbf\xbe<&>\"]]>\n";
  fwrite(bytes, 1, sizeof bytes - 1, stdout);
  fwrite(bytes, 1, sizeof bytes - 1, stderr);
#elif defined(BEHAVIOUR_HELPER_CLEARED_ENV)
  /* A helper outside the case's session and with no environment, so with
   * no mark of the stage's: the case passes once the helper has done. */
  pid_t middle = fork();
  if (middle == 0) {
    setsid();
    if (fork() == 0) {
      char *again[] = {"helper", "helper", NULL}, *none[] = {NULL};
      execve("/proc/self/exe", again, none);
      _exit(127);
    }
    _exit(0);
  }
  waitpid(middle, NULL, 0);
  wait_for(FLAGS "/helper-done");
#elif defined(BEHAVIOUR_WAITS_FOR_HELPER)
  wait_for(FLAGS "/helper-up");
  touch(FLAGS "/b-pid", getpid());
#elif defined(BEHAVIOUR_CLOSES_STDOUT)
  fclose(stdout);
  return 0;
#endif
  putint(1);
  putch('\n');
  return 0;
}
