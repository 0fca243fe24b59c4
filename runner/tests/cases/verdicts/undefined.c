/* Compiles but calls a function that nothing defines. */
void not_in_any_library(void);

int main(void) {
  not_in_any_library();
  return 0;
}
