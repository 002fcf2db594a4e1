// The Win32 window's OpenGL context, through WGL (Windows only): a
// double-buffered RGBA pixel format on the window's own device context, the
// context current on the window's thread, buffer swaps in step with the
// display where the driver offers it. Opened, used and released on the
// window's thread.
#pragma once

#include <windows.h>

#include "base/error.h"

namespace zundel {

class WglContext {
public:
    WglContext() = default;
    ~WglContext();
    WglContext(const WglContext&) = delete;
    WglContext& operator=(const WglContext&) = delete;

    // Makes the context of `window` (whose class has CS_OWNDC) and makes it
    // current. Once per object.
    [[nodiscard]] Status open(HWND window);

    // The window's device context, once open has it.
    HDC dc() const { return dc_; }

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
};

}  // namespace zundel
