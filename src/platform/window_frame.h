#pragma once

namespace zundel::platform {

// Asks the system to draw the title bar of `nativeWindow` dark (Windows:
// DwmSetWindowAttribute with attribute 20, DWMWA_USE_IMMERSIVE_DARK_MODE, and a
// 4-byte 1; the result is ignored). Elsewhere the window's decorations belong
// to the window manager and this does nothing.
void useDarkTitleBar(void* nativeWindow);

}  // namespace zundel::platform
