/* Its .status holds a word, not a number. */
int main(void) {
  return 0;
}
