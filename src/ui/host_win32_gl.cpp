// The Win32 window's WGL OpenGL context (host_win32_gl.h).
#include "ui/host_win32_gl.h"

#include "ui/host_win32.h"

namespace zundel {

// Teardown runs in reverse order of open: the context stops being current, is deleted, and only
// then is the device context released. The null checks let this run after open failed at any step.
WglContext::~WglContext() {
    if (context_ != nullptr) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context_);
    }
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
}

Status WglContext::open(HWND window) {
    window_ = window;
    dc_ = GetDC(window);
    if (dc_ == nullptr) return fail(systemError("getting the window's device context"));
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    int chosen = ChoosePixelFormat(dc_, &format);
    // The format must be set before wglCreateContext, and a window accepts it only once.
    if (chosen == 0 || !SetPixelFormat(dc_, chosen, &format))
        return fail(systemError("choosing an OpenGL pixel format"));
    context_ = wglCreateContext(dc_);
    if (context_ == nullptr) return fail(systemError("creating the OpenGL context"));
    if (!wglMakeCurrent(dc_, context_)) return fail(systemError("activating the OpenGL context"));
    using SwapIntervalProc = BOOL(WINAPI*)(int);
    // wglGetProcAddress needs a current context, so this follows wglMakeCurrent. A null result
    // leaves swaps at the driver's default and open still succeeds.
    if (auto swapInterval = reinterpret_cast<SwapIntervalProc>(
            reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT"))))
        swapInterval(1);
    return {};
}

}  // namespace zundel
