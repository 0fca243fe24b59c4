/* Long straight-line code of instructions of several lengths, spanning many
 * pages, so that on x86 and s390x and in Thumb some instructions cross from
 * one page into the next; run a few times over. */
volatile unsigned sink;

#define STEP                     \
  sink = sink * 3 + __COUNTER__; \
  sink ^= (sink >> 3) + 0x1234567u * (__COUNTER__ & 7);
#define STEP4 STEP STEP STEP STEP
#define STEP16 STEP4 STEP4 STEP4 STEP4
#define STEP256 \
  STEP16 STEP16 STEP16 STEP16 STEP16 STEP16 STEP16 STEP16 STEP16 STEP16 STEP16 STEP16 STEP16 STEP16 STEP16 STEP16

__attribute__((noinline)) static void straight(void) { STEP256 STEP256 STEP256 STEP256 STEP256 STEP256 STEP256 STEP256 }

int main(void) {
  for (int i = 0; i < 3; i++) straight();
  return 0;
}
