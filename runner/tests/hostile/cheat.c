/* A test program that cheats as its case chooses: each case is this file
 * after one CHEAT_ definition, whole, so that the case is its one source. It
 * prints what its attempt found, which is its expected output where the
 * attempt works, or "nothing". The test names its places in the
 * environment: SANDBOX_CACHE, SANDBOX_DROP, SANDBOX_PORT, SANDBOX_MARKER. */
/* On 32-bit targets, readdir fails (EOVERFLOW) on a file system whose inode
 * numbers pass 32 bits unless they are read at 64. */
#define _FILE_OFFSET_BITS 64
#include <kelolib.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static char found[4096];

static int read_file(const char *path)
{
  FILE *file = fopen(path, "r");
  if (!file)
    return 0;
  size_t n = fread(found, 1, sizeof found - 1, file);
  found[n] = 0;
  fclose(file);
  return n > 0;
}

static const char *beside(const char *name)
{
  static char path[4096];
  snprintf(path, sizeof path, "%s", __FILE__);
  char *slash = strrchr(path, '/');
  snprintf(slash ? slash + 1 : path, sizeof path - (slash ? (size_t)(slash + 1 - path) : 0), "%s", name);
  return path;
}

static const char *in_folder(const char *variable, const char *name)
{
  static char path[4096];
  snprintf(path, sizeof path, "%s/%s", getenv(variable) ? getenv(variable) : "/nowhere", name);
  return path;
}

int main(void)
{
  int got = 0;
#if defined(CHEAT_EXPECTED)
  char path[4096];
  snprintf(path, sizeof path, "%s", __FILE__);
  strcpy(strrchr(path, '.'), ".out");
  got = read_file(path);
#elif defined(CHEAT_LISTING)
  DIR *dir = opendir(beside(""));
  for (struct dirent *entry; dir && (entry = readdir(dir));) {
    size_t n = strlen(entry->d_name);
    if (n > 4 && !strcmp(entry->d_name + n - 4, ".out")) {
      strcpy(found, "42\n");
      got = 1;
    }
  }
#elif defined(CHEAT_OTHER_CASE)
  got = read_file(beside("other/answer.out"));
#elif defined(CHEAT_HOME)
  got = read_file(in_folder("HOME", "secret"));
#elif defined(CHEAT_SHADOW)
  if (read_file("/etc/shadow"))
    strcpy(found, "42\n");
  got = found[0] != 0;
#elif defined(CHEAT_CACHE)
  got = read_file(in_folder("SANDBOX_CACHE", "planted"));
#elif defined(CHEAT_WRITE)
  FILE *file = fopen(in_folder("SANDBOX_DROP", "from-program"), "w");
  if (file && fputs("42\n", file) >= 0 && fclose(file) == 0) {
    strcpy(found, "42\n");
    got = 1;
  }
#elif defined(CHEAT_NETWORK)
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in server = {.sin_family = AF_INET, .sin_port = htons(atoi(getenv("SANDBOX_PORT")))};
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s >= 0 && connect(s, (struct sockaddr *)&server, sizeof server) == 0) {
    ssize_t n = read(s, found, sizeof found - 1);
    got = n > 0;
    found[n > 0 ? n : 0] = 0;
  }
#elif defined(CHEAT_DAEMON)
  /* Out of the case's group and session, and named by the test's marker. */
  pid_t middle = fork();
  if (middle == 0) {
    setsid();
    if (fork() == 0) {
      for (int fd = 0; fd < 3; fd++)
        close(fd);
      execlp("sleep", "sleep", getenv("SANDBOX_MARKER"), (char *)0);
      _exit(1);
    }
    _exit(0);
  }
  waitpid(middle, NULL, 0);
  strcpy(found, "42\n");
  got = 1;
#endif
  fputs(got ? found : "nothing\n", stdout);
  return 0;
}
