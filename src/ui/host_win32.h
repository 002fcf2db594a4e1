// The window on Win32 (Windows), as its sources share it: host_win32.cpp
// opens the window and runs the host on it, host_win32_frames.cpp is the
// host's frame loop and what it tells the application, host_win32_messages.cpp
// its window procedure; the window's size and place are Win32Placement's
// (host_win32_placement.h), its OpenGL context WglContext's (host_win32_gl.h).
// Everything here runs on the window's thread, but for the wake-up that
// wakeUp() returns.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ui/gl_renderer.h"
#include "ui/host_common.h"
#include "ui/host_win32_placement.h"
#include "ui/window_host.h"

namespace zundel {

// Other threads wake the window by posting it this message.
inline constexpr UINT kWakeMessage = WM_APP + 1;

// A failed system call: `what` because of the system's text for `code`.
Error systemError(std::string what, DWORD code = GetLastError());

// A native window with a WGL OpenGL context, Dear ImGui's Win32 backend for
// input, frames drawn on demand.
class Win32Host final : public RequestNotingHost {
public:
    // `window` is hidden, of kStyle, its pixel format set on `dc`; the host
    // is its window procedure's from now on.
    Win32Host(HWND window, HDC dc, UINT dpi, LogicalSize innerSize, GlRenderer& renderer);
    ~Win32Host() override;

    NativeWindow nativeWindow() const override { return {window_, true}; }
    RedrawNotifier::WakeUp wakeUp() override;
    std::optional<Texture> uploadTexture(const RgbaImage& image) override { return renderer_.upload(image); }
    float scale() const override { return placement_.scale(); }
    std::string_view rendererName() const override { return renderer_.name(); }
    std::optional<LogicalRect> innerRect() const override { return placement_.innerRect(); }
    std::optional<LogicalRect> outerRect() const override { return placement_.outerRect(); }
    std::optional<LogicalSize> monitorSize() const override { return placement_.monitorSize(); }

    // Sizes the hidden window for its monitor's pixel density and centres
    // its content area on that monitor.
    void placeInitially() { placement_.placeInitially(); }

    // Runs frames until the window closes; the window appears with the first.
    void run(WindowApp& app);

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void drawFrame(WindowApp& app);
    void feedMouse();
    void noteButton(int button, bool down);
    void applyRequests();

    HWND window_;
    HDC dc_;
    Win32Placement placement_;
    GlRenderer& renderer_;
    bool closed_ = false;
    bool eventSeen_ = false;
    bool shown_ = false;
    bool scaleChanged_ = false;
    KeyLatch keys_;
    bool buttonDown_[3] = {false, false, false};
    bool justPressed_[3] = {false, false, false};
};

}  // namespace zundel
