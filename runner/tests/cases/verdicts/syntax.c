/* Does not compile: a statement lacks its semicolon. */
int main(void) {
  return 0
}
