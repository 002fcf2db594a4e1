// The window on Win32 (Windows): a native window with a WGL OpenGL context,
// Dear ImGui's Win32 backend for input, frames drawn on demand. Other threads
// wake the window by posting it a message.
#include <windows.h>

#include <imgui_impl_win32.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "platform/error_text_win.h"
#include "platform/utf16_win.h"
#include "ui/gl_renderer.h"
#include "ui/host_common.h"
#include "ui/window_host.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

namespace zundel {

namespace {

// Frames are never drawn closer together than this, also while an animation
// asks for them continuously.
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"zundel.window";
// Title bar with the system menu, the close and minimize buttons; no sizing
// border and no maximize button.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

Error systemError(std::string what, DWORD code = GetLastError()) {
    return Error(std::move(what)).because(platform::win::systemErrorText(code));
}

double seconds() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

// An icon from 8-bit RGBA pixels; null when it cannot be made.
HICON makeIcon(const RgbaImage& image) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.width;
    header.bV5Height = -image.height;  // rows top to bottom
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    auto* out = static_cast<unsigned char*>(bits);
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) {
        out[4 * i + 0] = image.pixels[4 * i + 2];
        out[4 * i + 1] = image.pixels[4 * i + 1];
        out[4 * i + 2] = image.pixels[4 * i + 0];
        out[4 * i + 3] = image.pixels[4 * i + 3];
    }
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    if (mask != nullptr) DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

struct BrushDeleter {
    void operator()(HBRUSH brush) const { DeleteObject(brush); }
};
using UniqueBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, BrushDeleter>;

struct ClassRegistration {
    HINSTANCE instance;
    ~ClassRegistration() { UnregisterClassW(kClassName, instance); }
};

// The outer size of a window whose client area is `width` x `height` at `dpi`,
// as the system computes it.
SIZE outerSizeFor(int width, int height, UINT dpi) {
    RECT outer{0, 0, width, height};
    AdjustWindowRectExForDpi(&outer, kStyle, FALSE, 0, dpi);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

// A length in logical pixels in the physical pixels of `scale`.
int physical(float logical, float scale) { return static_cast<int>(std::lround(logical * scale)); }

struct WindowDeleter {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;
struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct GlContext {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    ~GlContext() {
        if (context != nullptr) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context);
        }
        if (dc != nullptr) ReleaseDC(window, dc);
    }
};

struct Win32Backend {
    bool started = false;
    ~Win32Backend() {
        if (started) ImGui_ImplWin32_Shutdown();
    }
};

class Win32Host final : public RequestNotingHost {
public:
    Win32Host(HWND window, HDC dc, UINT dpi, LogicalSize innerSize, GlRenderer& renderer)
        : window_(window),
          dc_(dc),
          dpi_(dpi),
          scale_(static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI),
          logicalSize_(innerSize),
          largestSize_(innerSize),
          renderer_(renderer) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Win32Host() override { SetWindowLongPtrW(window_, GWLP_USERDATA, 0); }

    NativeWindow nativeWindow() const override { return {window_, true}; }

    RedrawNotifier::WakeUp wakeUp() override {
        HWND window = window_;
        // Posting never waits for the window's thread.
        return [window] { PostMessageW(window, kWakeMessage, 0, 0); };
    }

    std::optional<Texture> uploadTexture(const RgbaImage& image) override { return renderer_.upload(image); }
    float scale() const override { return scale_; }
    std::string_view rendererName() const override { return renderer_.name(); }

    // While the window is minimised, both rectangles are those it will have
    // when restored: requests made then go there too (see applyRequests).
    std::optional<LogicalRect> innerRect() const override {
        RECT outer;
        if (IsIconic(window_)) {
            if (!restoredOuter(outer)) return std::nullopt;
            return logical(RECT{outer.left + frame_.left, outer.top + frame_.top, outer.right - frame_.right,
                                outer.bottom - frame_.bottom});
        }
        RECT client;
        POINT origin{0, 0};
        if (!GetClientRect(window_, &client) || !ClientToScreen(window_, &origin)) return std::nullopt;
        return logical(RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
    }

    std::optional<LogicalRect> outerRect() const override {
        RECT outer;
        if (IsIconic(window_) ? !restoredOuter(outer) : !GetWindowRect(window_, &outer)) return std::nullopt;
        return logical(outer);
    }

    std::optional<LogicalSize> monitorSize() const override {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        HMONITOR monitor = MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY);
        if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
        return LogicalSize{(info.rcMonitor.right - info.rcMonitor.left) / scale_,
                           (info.rcMonitor.bottom - info.rcMonitor.top) / scale_};
    }

    void run(WindowApp& app) {
        FramePacer pacer(seconds());
        while (!closed_) {
            const std::optional<double> wait = pacer.waitLimit(seconds());
            if (!wait || *wait > 0) {
                DWORD timeout = wait ? static_cast<DWORD>(std::ceil(*wait * 1000)) : INFINITE;
                MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            }
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) closed_ = true;
                TranslateMessage(&message);
                DispatchMessageW(&message);
                eventSeen_ = true;
            }
            if (closed_) break;
            if (eventSeen_) {
                pacer.eventSeen();
                eventSeen_ = false;
            }
            if (scaleChanged_) {
                scaleChanged_ = false;
                app.scaleChanged(*this);
                renderer_.reloadFonts();
            }
            const double now = seconds();
            if (!pacer.frameDue(now)) continue;
            drawFrame(app);
            if (!shown_) {
                // The window appears with its first frame: the costly first
                // one (font atlas, first draw) was drawn while it was hidden,
                // and the next one comes at once, on the shown window. Until
                // then the class brush paints the background colour.
                ShowWindow(window_, SW_SHOWNORMAL);
                shown_ = true;
                measureFrame();
                drawFrame(app);
            }
            pacer.frameDrawn(now, repaintRequested_);
            applyRequests();
        }
    }

    // Sizes the hidden window for its monitor's pixel density and centres
    // its content area on that monitor.
    void placeInitially() {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &info)) return;
        const int width = physical(logicalSize_.width, scale_), height = physical(logicalSize_.height, scale_);
        RECT outer{0, 0, width, height};
        AdjustWindowRectExForDpi(&outer, kStyle, FALSE, 0, dpi_);
        const RECT& monitor = info.rcMonitor;
        const int x = monitor.left + (monitor.right - monitor.left - width) / 2 + outer.left;
        const int y = monitor.top + (monitor.bottom - monitor.top - height) / 2 + outer.top;
        SetWindowPos(window_, nullptr, x, y, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        measureFrame();
    }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (host != nullptr && ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam)) return TRUE;
        switch (message) {
            case WM_CLOSE:
                // The loop ends and the window is destroyed after it.
                if (host != nullptr) host->closed_ = true;
                return 0;
            case WM_PAINT: {
                PAINTSTRUCT paint;
                BeginPaint(window, &paint);
                EndPaint(window, &paint);
                if (host != nullptr) host->eventSeen_ = true;
                return 0;
            }
            case WM_ERASEBKGND:
                // Every frame covers the whole window; before the first one
                // the class brush paints the background colour.
                if (host != nullptr && host->shown_) return 1;
                break;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                if (host != nullptr) {
                    host->keys_.notePress(static_cast<int>(wParam));
                    host->eventSeen_ = true;
                }
                break;
            case WM_GETMINMAXINFO:
                // Never smaller than the largest content asked for, also when
                // the system restores a window that was minimised.
                if (host != nullptr) {
                    auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
                    limits->ptMinTrackSize.x =
                        physical(host->largestSize_.width, host->scale_) + host->frame_.left + host->frame_.right;
                    limits->ptMinTrackSize.y =
                        physical(host->largestSize_.height, host->scale_) + host->frame_.top + host->frame_.bottom;
                    return 0;
                }
                break;
            case WM_DPICHANGED:
                if (host != nullptr) {
                    host->dpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
                    return 0;
                }
                break;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_LBUTTONUP:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONDBLCLK:
            case WM_RBUTTONUP:
            case WM_MBUTTONDOWN:
            case WM_MBUTTONDBLCLK:
            case WM_MBUTTONUP:
                if (host != nullptr) {
                    int button = message <= WM_LBUTTONDBLCLK ? 0 : message <= WM_RBUTTONDBLCLK ? 1 : 2;
                    bool down = message != WM_LBUTTONUP && message != WM_RBUTTONUP && message != WM_MBUTTONUP;
                    host->noteButton(button, down);
                    host->eventSeen_ = true;
                }
                break;
            case kWakeMessage:
                if (host != nullptr) host->eventSeen_ = true;
                return 0;
            case WM_SIZE:
            case WM_ACTIVATE:
                if (host != nullptr) host->eventSeen_ = true;
                break;
            default:
                break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

private:
    void drawFrame(WindowApp& app) {
        renderer_.newFrame();
        ImGui_ImplWin32_NewFrame();
        feedMouse();
        ImGuiIO& io = ImGui::GetIO();
        const bool ctrl = io.KeyCtrl, shift = io.KeyShift, alt = io.KeyAlt;
        if (keys_.latch(io.KeysDown)) {
            io.KeyCtrl = ctrl || io.KeysDown[VK_CONTROL];
            io.KeyShift = shift || io.KeysDown[VK_SHIFT];
            io.KeyAlt = alt || io.KeysDown[VK_MENU];
        }
        ImGui::NewFrame();
        repaintRequested_ = false;
        app.frame(*this);
        ImGui::Render();
        // The keys shown down for this frame only are up again.
        keys_.restore(io.KeysDown);
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
        io.KeyAlt = alt;
        RECT client;
        GetClientRect(window_, &client);
        renderer_.render(app.clearColour(), client.right - client.left, client.bottom - client.top);
        SwapBuffers(dc_);
    }

    // Two things the toolkit's Win32 backend leaves out: the pointer over a
    // window that is not the foreground one (the first click into an inactive
    // window would otherwise land nowhere), and a press and release that both
    // arrive between two frames (the click would be lost).
    void feedMouse() {
        ImGuiIO& io = ImGui::GetIO();
        POINT cursor;
        RECT client;
        if (GetCursorPos(&cursor) && ScreenToClient(window_, &cursor) && GetClientRect(window_, &client)) {
            bool inside = cursor.x >= 0 && cursor.y >= 0 && cursor.x < client.right && cursor.y < client.bottom;
            if (inside || buttonDown_[0] || buttonDown_[1] || buttonDown_[2])
                io.MousePos = ImVec2(static_cast<float>(cursor.x), static_cast<float>(cursor.y));
        }
        for (int i = 0; i < 3; ++i) {
            io.MouseDown[i] = buttonDown_[i] || justPressed_[i];
            justPressed_[i] = false;
        }
    }

    void noteButton(int button, bool down) {
        buttonDown_[button] = down;
        if (down) justPressed_[button] = true;
    }

    void applyRequests() {
        if (closeRequested_) closed_ = true;
        if (sizeRequest_) {
            logicalSize_ = *sizeRequest_;
            largestSize_.width = std::max(largestSize_.width, sizeRequest_->width);
            largestSize_.height = std::max(largestSize_.height, sizeRequest_->height);
            sizeRequest_.reset();
            const int width = physical(logicalSize_.width, scale_), height = physical(logicalSize_.height, scale_);
            if (IsIconic(window_)) {
                // A minimised window keeps its size: the restored one gets it.
                updateRestoredPlacement([&](RECT& outer) {
                    outer.right = outer.left + width + frame_.left + frame_.right;
                    outer.bottom = outer.top + height + frame_.top + frame_.bottom;
                });
            } else {
                setClientSize(nullptr, width, height);
            }
        }
        if (positionRequest_) {
            const int x = physical(positionRequest_->x, scale_), y = physical(positionRequest_->y, scale_);
            positionRequest_.reset();
            if (IsIconic(window_)) {
                updateRestoredPlacement([&](RECT& outer) { OffsetRect(&outer, x - outer.left, y - outer.top); });
            } else {
                SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
    }

    // Gives the client area exactly `width` x `height`, the outer rectangle
    // at `at` (or where it is). The frame the system draws may differ from
    // the one it computes (Wine keeps the title bar of the old pixel density
    // after a change): the size is measured and corrected once.
    void setClientSize(const POINT* at, int width, int height) {
        const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (at != nullptr ? 0 : SWP_NOMOVE);
        SIZE outer = outerSizeFor(width, height, dpi_);
        const int x = at != nullptr ? at->x : 0, y = at != nullptr ? at->y : 0;
        SetWindowPos(window_, nullptr, x, y, outer.cx, outer.cy, flags);
        RECT client;
        if (IsIconic(window_) || !GetClientRect(window_, &client)) return;
        const int dx = width - client.right, dy = height - client.bottom;
        if (dx != 0 || dy != 0) SetWindowPos(window_, nullptr, x, y, outer.cx + dx, outer.cy + dy, flags);
        measureFrame();
    }

    // The window moved to a monitor of another pixel density: the system's
    // suggested place, the same logical size, and fonts for the new scale
    // before the next frame.
    void dpiChanged(UINT dpi, const RECT& suggested) {
        if (dpi == 0 || dpi == dpi_) return;
        dpi_ = dpi;
        scale_ = static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI;
        const POINT at{suggested.left, suggested.top};
        setClientSize(&at, physical(logicalSize_.width, scale_), physical(logicalSize_.height, scale_));
        scaleChanged_ = true;
        eventSeen_ = true;
    }

    // The frame around the client area as the system draws it.
    void measureFrame() {
        RECT outer, client;
        POINT origin{0, 0};
        if (IsIconic(window_) || !GetWindowRect(window_, &outer) || !GetClientRect(window_, &client) ||
            !ClientToScreen(window_, &origin))
            return;
        frame_ = RECT{origin.x - outer.left, origin.y - outer.top, outer.right - (origin.x + client.right),
                      outer.bottom - (origin.y + client.bottom)};
    }

    // The restored outer rectangle of the minimised window, in screen
    // coordinates (the placement keeps it relative to the work area).
    bool restoredOuter(RECT& outer) const {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (!GetWindowPlacement(window_, &placement)) return false;
        outer = placement.rcNormalPosition;
        const POINT shift = workAreaShift();
        OffsetRect(&outer, shift.x, shift.y);
        return true;
    }

    template <typename Change>
    void updateRestoredPlacement(Change change) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (!GetWindowPlacement(window_, &placement)) return;
        const POINT shift = workAreaShift();
        RECT outer = placement.rcNormalPosition;
        OffsetRect(&outer, shift.x, shift.y);
        change(outer);
        OffsetRect(&outer, -shift.x, -shift.y);
        placement.rcNormalPosition = outer;
        placement.showCmd = SW_SHOWMINNOACTIVE;  // stays minimised
        SetWindowPlacement(window_, &placement);
    }

    // From work-area coordinates to screen coordinates.
    POINT workAreaShift() const {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &info)) return {0, 0};
        return {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
    }

    LogicalRect logical(const RECT& r) const {
        return {r.left / scale_, r.top / scale_, (r.right - r.left) / scale_, (r.bottom - r.top) / scale_};
    }

    HWND window_;
    HDC dc_;
    UINT dpi_;
    float scale_;
    // The content size last asked for, and the largest one, in logical pixels.
    LogicalSize logicalSize_;
    LogicalSize largestSize_;
    // The frame around the client area, in physical pixels, as last measured.
    RECT frame_{0, 0, 0, 0};
    GlRenderer& renderer_;
    bool closed_ = false;
    bool eventSeen_ = false;
    bool shown_ = false;
    bool scaleChanged_ = false;
    KeyLatch keys_;
    bool buttonDown_[3] = {false, false, false};
    bool justPressed_[3] = {false, false, false};
};

}  // namespace

Status runWindow(const WindowOptions& options, const WindowAppFactory& factory) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = &Win32Host::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The executable's own icon resource, where it has one.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.lpszClassName = kClassName;
    // What the window shows before its first frame: the background colour.
    UniqueBrush background(CreateSolidBrush(RGB(Palette::Background.r, Palette::Background.g, Palette::Background.b)));
    windowClass.hbrBackground = background.get();
    if (RegisterClassExW(&windowClass) == 0) return fail(systemError("registering the window class"));
    ClassRegistration registration{instance};

    // The fonts and the logo can be prepared while the window opens: the
    // system's pixel density is the best guess at the primary monitor's,
    // where the window is created (a wrong guess costs only that head start).
    if (options.scaleKnown) options.scaleKnown(static_cast<float>(GetDpiForSystem()) / 96.0f);
    // Created hidden on the primary monitor (its origin is always there),
    // then sized for that monitor's pixel density by the host.
    std::wstring title = platform::win::widen(options.title);
    UniqueIcon icon;  // outlives the window that shows it
    UniqueWindow window(
        CreateWindowExW(0, kClassName, title.c_str(), kStyle, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr));
    if (!window) return fail(systemError("creating the window"));
    UINT dpi = GetDpiForWindow(window.get());
    if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;

    if (options.icon != nullptr && !options.icon->empty()) {
        icon.reset(makeIcon(*options.icon));
        if (icon) {
            SendMessageW(window.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
            SendMessageW(window.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
        }
    }

    GlContext gl;
    gl.window = window.get();
    gl.dc = GetDC(window.get());
    if (gl.dc == nullptr) return fail(systemError("getting the window's device context"));
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    int chosen = ChoosePixelFormat(gl.dc, &format);
    if (chosen == 0 || !SetPixelFormat(gl.dc, chosen, &format))
        return fail(systemError("choosing an OpenGL pixel format"));
    gl.context = wglCreateContext(gl.dc);
    if (gl.context == nullptr) return fail(systemError("creating the OpenGL context"));
    if (!wglMakeCurrent(gl.dc, gl.context)) return fail(systemError("activating the OpenGL context"));
    using SwapIntervalProc = BOOL(WINAPI*)(int);
    if (auto swapInterval = reinterpret_cast<SwapIntervalProc>(
            reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT"))))
        swapInterval(1);

    ImGuiSession imgui;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // No keyboard navigation of the toolkit's own: it would reach only text
    // fields, and its Space would press a second item beside the one the
    // window's own focus stops press (focus_ring.h).
    Win32Backend backend;
    if (!ImGui_ImplWin32_Init(window.get())) return fail("starting the toolkit's window backend");
    backend.started = true;
    {
        GlRenderer renderer;
        if (auto started = renderer.start(options.modernRenderer); !started)
            return fail(std::move(started.error()).context("starting the OpenGL renderer"));
        Win32Host host(window.get(), gl.dc, dpi, options.innerSize, renderer);
        host.placeInitially();
        std::unique_ptr<WindowApp> app = factory(host);
        host.run(*app);
        // The application goes first: it detaches its wake-up from this window.
        app.reset();
    }
    return {};
}

}  // namespace zundel
