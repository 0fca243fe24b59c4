/* Uses every declaration of the header with the types it gives, so that a
 * C or C++ caller that compiles this cleanly can call each routine by name.
 * It is compiled, never run. */
#include "kelolib.h"

void use_every_declaration(void)
{
    int ints[2] = {0, 0};
    float floats[2] = {0.0f, 0.0f};
    putint(getint());
    putch(getch());
    putfloat(getfloat());
    putarray(getarray(ints), ints);
    putfarray(getfarray(floats), floats);
    putf("%d %s\n", 1, "text");
    before_main();
    _kelo_starttime(_kelo_l1[0]);
    _kelo_stoptime(_kelo_l2[KELOLIB_TIMER_SLOTS - 1]);
    after_main();
    _kelo_idx = _kelo_h[0] + _kelo_m[0] + _kelo_s[0] + _kelo_us[0];
    _kelo_start = _kelo_end;
}
