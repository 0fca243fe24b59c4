#include "kelolib.h"

// Each declaration must keep its C type when seen from C++.
static_assert(sizeof _kelo_l1 / sizeof _kelo_l1[0] == 1024, "timer table slots");
static_assert(sizeof _kelo_us / sizeof _kelo_us[0] == 1024, "timer table slots");
static int (*const input_routines[])(void) = {getint, getch};
static float (*const float_input)(void) = getfloat;
static int (*const array_input)(int[]) = getarray;
static int (*const float_array_input)(float[]) = getfarray;
static void (*const timer_routines[])(int) = {_kelo_starttime, _kelo_stoptime};
static void (*const hooks[])(void) = {before_main, after_main};
[[maybe_unused]] static const void *const every_declaration[] = {
    input_routines, &float_input, &array_input, &float_array_input, timer_routines, hooks,
    &_kelo_idx, &_kelo_start, &_kelo_end, _kelo_l2, _kelo_h, _kelo_m, _kelo_s};
