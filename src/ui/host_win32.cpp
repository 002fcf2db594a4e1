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

struct ClassRegistration {
    HINSTANCE instance;
    ~ClassRegistration() { UnregisterClassW(kClassName, instance); }
};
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
    Win32Host(HWND window, HDC dc, float scale, GlRenderer& renderer)
        : window_(window), dc_(dc), scale_(scale), renderer_(renderer) {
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

    std::optional<LogicalRect> innerRect() const override {
        RECT client;
        POINT origin{0, 0};
        if (!GetClientRect(window_, &client) || !ClientToScreen(window_, &origin)) return std::nullopt;
        return LogicalRect{origin.x / scale_, origin.y / scale_, (client.right - client.left) / scale_,
                           (client.bottom - client.top) / scale_};
    }

    std::optional<LogicalRect> outerRect() const override {
        RECT outer;
        if (!GetWindowRect(window_, &outer)) return std::nullopt;
        return LogicalRect{outer.left / scale_, outer.top / scale_, (outer.right - outer.left) / scale_,
                           (outer.bottom - outer.top) / scale_};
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
            const double now = seconds();
            if (!pacer.frameDue(now)) continue;
            drawFrame(app);
            pacer.frameDrawn(now, repaintRequested_);
            applyRequests();
        }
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
                return 1;  // every frame covers the whole window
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
        ImGui::NewFrame();
        repaintRequested_ = false;
        app.frame(*this);
        ImGui::Render();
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
            RECT outer{0, 0, static_cast<LONG>(std::lround(sizeRequest_->width * scale_)),
                       static_cast<LONG>(std::lround(sizeRequest_->height * scale_))};
            AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
            SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            sizeRequest_.reset();
        }
        if (positionRequest_) {
            SetWindowPos(window_, nullptr, static_cast<int>(std::lround(positionRequest_->x * scale_)),
                         static_cast<int>(std::lround(positionRequest_->y * scale_)), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            positionRequest_.reset();
        }
    }

    HWND window_;
    HDC dc_;
    float scale_;
    GlRenderer& renderer_;
    bool closed_ = false;
    bool eventSeen_ = false;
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
    if (RegisterClassExW(&windowClass) == 0) return fail(systemError("registering the window class"));
    ClassRegistration registration{instance};

    const float scale = static_cast<float>(GetDpiForSystem()) / 96.0f;
    if (options.scaleKnown) options.scaleKnown(scale);
    const int width = static_cast<int>(std::lround(options.innerSize.width * scale));
    const int height = static_cast<int>(std::lround(options.innerSize.height * scale));
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
    // The content area centred on the primary monitor.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2 + outer.left;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2 + outer.top;
    std::wstring title = platform::win::widen(options.title);
    UniqueIcon icon;  // outlives the window that shows it
    UniqueWindow window(CreateWindowExW(0, kClassName, title.c_str(), kStyle, x, y, outer.right - outer.left,
                                        outer.bottom - outer.top, nullptr, nullptr, instance, nullptr));
    if (!window) return fail(systemError("creating the window"));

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
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    Win32Backend backend;
    if (!ImGui_ImplWin32_Init(window.get())) return fail("starting the toolkit's window backend");
    backend.started = true;
    {
        GlRenderer renderer;
        if (auto started = renderer.start(options.modernRenderer); !started)
            return fail(std::move(started.error()).context("starting the OpenGL renderer"));
        Win32Host host(window.get(), gl.dc, scale, renderer);
        ShowWindow(window.get(), SW_SHOWNORMAL);
        UpdateWindow(window.get());
        std::unique_ptr<WindowApp> app = factory(host);
        host.run(*app);
        // The application goes first: it detaches its wake-up from this window.
        app.reset();
    }
    return {};
}

}  // namespace zundel
