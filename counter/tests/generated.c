/* Code generated at run time: two leaf functions copied in turn into one
 * executable page and run from there, so that qemu translates the page
 * again after it is written. */
#define _DEFAULT_SOURCE
#include <string.h>
#include <sys/mman.h>

#define LEAF(name, step)                                                   \
  __attribute__((noinline, section("kelo_leaf_" #name))) int name(int n) { \
    int sum = 0;                                                           \
    for (int i = 0; i < n; i++) sum = sum * step + i;                      \
    return sum;                                                            \
  }                                                                        \
  extern char __start_kelo_leaf_##name[], __stop_kelo_leaf_##name[];
LEAF(first, 3)
LEAF(second, 5)

static int run_copy(char *page, const char *from, const char *to, int n) {
  memcpy(page, from, to - from);
  __builtin___clear_cache(page, page + (to - from));
#ifdef __thumb__
  int (*copy)(int) = (int (*)(int))(page + 1);
#else
  int (*copy)(int) = (int (*)(int))page;
#endif
  return copy(n);
}

int main(void) {
  char *page = mmap(NULL, 65536, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 1;
  int a = run_copy(page, __start_kelo_leaf_first, __stop_kelo_leaf_first, 1000);
  int b = run_copy(page, __start_kelo_leaf_second, __stop_kelo_leaf_second, 2000);
  int c = run_copy(page, __start_kelo_leaf_first, __stop_kelo_leaf_first, 3000);
  return a == first(1000) && b == second(2000) && c == first(3000) ? 0 : 2;
}
