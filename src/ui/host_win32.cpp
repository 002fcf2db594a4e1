// The window on Win32 (Windows): a native window with a WGL OpenGL context,
// Dear ImGui's Win32 backend for input, frames drawn on demand (host_win32.h).
// Here it is opened: its class, the window, its icon, its OpenGL context and
// the toolkit's backend; then the host runs on it.
#include "ui/host_win32.h"

#include <windows.h>

#include <imgui_impl_win32.h>

#include <memory>
#include <string>
#include <utility>

#include "base/try.h"
#include "platform/error_text_win.h"
#include "platform/utf16_win.h"
#include "ui/gl_renderer.h"
#include "ui/host_common.h"
#include "ui/host_win32_gl.h"
#include "ui/window_host.h"

namespace zundel {

namespace {

constexpr wchar_t kClassName[] = L"zundel.window";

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

struct WindowDeleter {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;
struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct Win32Backend {
    bool started = false;
    ~Win32Backend() {
        if (started) ImGui_ImplWin32_Shutdown();
    }
};

}  // namespace

Error systemError(std::string what, DWORD code) {
    return Error(std::move(what)).because(platform::win::systemErrorText(code));
}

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
    if (options.windowOpening) options.windowOpening();
    UINT dpi = GetDpiForWindow(window.get());
    if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;

    WglContext gl;
    ZUNDEL_TRY(gl.open(window.get()));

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
        Win32Host host(window.get(), gl.dc(), dpi, options.innerSize, renderer);
        host.placeInitially();
        std::unique_ptr<WindowApp> app = factory(host);
        // The window's own icon once the worker runs, while the window is
        // still hidden: decoding the 256-pixel picture takes milliseconds and,
        // under Wine, handing it to the system over 10 ms, which the worker
        // need not wait for.
        const RgbaImage* picture = options.icon != nullptr ? &options.icon() : nullptr;
        if (picture != nullptr && !picture->empty()) {
            icon.reset(makeIcon(*picture));
            if (icon) {
                SendMessageW(window.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
                SendMessageW(window.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
            }
        }
        host.run(*app);
        // The application goes first: it detaches its wake-up from this window.
        app.reset();
    }
    return {};
}

}  // namespace zundel
