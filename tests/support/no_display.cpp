// The interpreters the tests start choose their front end themselves: with a display they
// would open a window. Every test runs as on a machine without one (the window tests ask
// SDL for its offscreen driver).

#include <cstdlib>

namespace {

struct NoDisplay {
    NoDisplay()
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
};

const NoDisplay no_display;

} // namespace
