// Windows: the title bar is drawn by the desktop window manager.
#include <windows.h>
#include <dwmapi.h>

#include "platform/window_frame.h"

namespace zundel::platform {

void useDarkTitleBar(void* nativeWindow) {
    BOOL dark = TRUE;
    // DWMWA_USE_IMMERSIVE_DARK_MODE; older systems refuse it, which is fine.
    DwmSetWindowAttribute(static_cast<HWND>(nativeWindow), 20, &dark, sizeof dark);
}

}  // namespace zundel::platform
