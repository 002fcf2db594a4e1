#include "driver_window.h"

namespace zundel::test {

// GLFW's window can be minimised only by a window manager, which the tests'
// X server does not run; the test unmaps and maps it instead. X11 has no
// pixel density per monitor.
bool minimiseWindow(NativeWindow) { return false; }
bool restoreWindow(NativeWindow) { return false; }
bool announceDpi(NativeWindow, unsigned) { return false; }

}  // namespace zundel::test
