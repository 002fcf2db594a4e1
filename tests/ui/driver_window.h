// What the window tests' program does to its own window on a command, as a
// user or the system would: minimise and restore it, or tell it that it now
// lies on a monitor of another pixel density. Each returns false where the
// edition has no such operation (the test then does it through X instead).
// Callable from any thread while the window exists.
#pragma once

#include "ui/window_host.h"

namespace zundel::test {

bool minimiseWindow(NativeWindow window);
bool restoreWindow(NativeWindow window);
// The system's message of a new pixel density `dpi`, with the window's
// present rectangle scaled to it as the suggested one.
bool announceDpi(NativeWindow window, unsigned dpi);

}  // namespace zundel::test
