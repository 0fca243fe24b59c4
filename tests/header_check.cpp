// The same uses, seen from C++, and the table's shape as the callers see it.
#include "header_check.c"

static_assert(sizeof _kelo_l1 / sizeof _kelo_l1[0] == 1024, "the timer table has 1024 slots");
static_assert(sizeof _kelo_us / sizeof _kelo_us[0] == 1024, "the timer table has 1024 slots");
