// The window as the application object sees it: what the toolkit's side (the
// native window, its OpenGL context and the Dear ImGui backends) offers to the
// program's own code. One implementation per system: GLFW on Linux, Win32 on
// Windows.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "base/error.h"
#include "board/redraw_notifier.h"
#include "ui/image.h"
#include "ui/palette.h"

namespace zundel {

// Lengths and positions in logical pixels.
struct LogicalSize {
    float width = 0;
    float height = 0;
};
struct LogicalRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// A picture uploaded for drawing.
struct Texture {
    ImTextureID id = nullptr;
    int width = 0;
    int height = 0;
};

// The native window as the system knows it.
struct NativeWindow {
    void* handle = nullptr;
    bool win32 = false;  // `handle` is a Win32 window handle (HWND)
};

class WindowHost {
public:
    virtual ~WindowHost() = default;

    virtual NativeWindow nativeWindow() const = 0;
    // A wake-up for a RedrawNotifier: asks for a new frame as soon as
    // possible; callable from any thread while the window exists.
    virtual RedrawNotifier::WakeUp wakeUp() = 0;
    // Uploads an RGBA picture with linear filtering, clamped edges and no
    // mipmaps; nothing when it cannot.
    virtual std::optional<Texture> uploadTexture(const RgbaImage& image) = 0;
    // Physical pixels per logical pixel.
    virtual float scale() const = 0;
    // "OpenGL 3" or "OpenGL 2": the renderer in use.
    virtual std::string_view rendererName() const = 0;

    // Requests made during a frame, carried out after it.
    virtual void requestClose() = 0;
    virtual void requestInnerSize(LogicalSize size) = 0;
    // Moves the window's outer rectangle to (x, y) from the desktop's origin.
    virtual void requestOuterPosition(float x, float y) = 0;
    // Draws the next frame at once (an animation is visible).
    virtual void requestRepaint() = 0;

    // The window as it is now; each may be unknown.
    virtual std::optional<LogicalRect> innerRect() const = 0;
    virtual std::optional<LogicalRect> outerRect() const = 0;
    virtual std::optional<LogicalSize> monitorSize() const = 0;
};

// The application object: describes the whole window anew every frame.
class WindowApp {
public:
    virtual ~WindowApp() = default;
    // Called between the toolkit's NewFrame and Render.
    virtual void frame(WindowHost& host) = 0;
    virtual Colour clearColour() const = 0;
    // The window moved to a monitor of another pixel density: `host.scale()`
    // has its new value and the window has been resized to keep its logical
    // size. Called between frames, never inside one. The application
    // rebuilds what depends on the scale (fonts, style sizes, pictures picked
    // by scale); after it returns, the host uploads the toolkit's font atlas
    // anew, so the application must not keep pointers into the old one.
    virtual void scaleChanged(WindowHost& host) = 0;
};

using WindowAppFactory = std::function<std::unique_ptr<WindowApp>(WindowHost& host)>;

struct WindowOptions {
    std::string title;          // also the application name
    std::string applicationId;  // the window's class on X11
    LogicalSize innerSize;
    // The window's icon, asked for once the application runs and before the
    // window is shown (decoding it takes a few milliseconds that the factory
    // need not wait for); none, or an empty picture: the system's default.
    const RgbaImage& (*icon)() = nullptr;
    // Use the OpenGL 3 renderer where the context offers it (the OpenGL 2
    // renderer otherwise, which draws the same).
    bool modernRenderer = false;
    // Called once, on the main thread, as soon as the host knows the scale
    // (physical pixels per logical pixel) and before it creates the window:
    // what the first frame needs can be made while the system opens it.
    std::function<void(float scale)> scaleKnown;
    // Called once, on the main thread, while the system opens the window, at
    // the point where work started on another thread slows the opening least
    // (measured on each host): GLFW, once the window system has started and
    // before the window and its context are created; Win32, once the window
    // exists and before its OpenGL context is made. Not called when the
    // window system cannot start.
    std::function<void()> windowOpening;
};

// Opens a window that cannot be resized or maximised, centred on the primary
// monitor, runs the factory once and then the application's frames on demand
// (after input, after a wake-up, and continuously while the application asks
// for repaints) until the window closes. The window appears with its first
// frame, never empty. Fails when the window cannot be opened; the factory
// has then not run.
[[nodiscard]] Status runWindow(const WindowOptions& options, const WindowAppFactory& factory);

}  // namespace zundel
