// The usual way to time a whole C++ program: a global object whose
// constructor starts the timer and whose destructor stops it.
#include "kelolib.h"

namespace {
struct WholeRun {
    WholeRun() { _kelo_starttime(1); }
    ~WholeRun() { _kelo_stoptime(2); }
} whole_run;
} // namespace

int main()
{
    putint(82);
    return 0;
}
