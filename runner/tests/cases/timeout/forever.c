/* Never ends. */
int main(void) {
  for (volatile unsigned spins = 0;; spins++) {
  }
}
