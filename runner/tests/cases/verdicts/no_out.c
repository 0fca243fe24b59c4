/* Has no no_out.out beside it. */
int main(void) {
  return 0;
}
