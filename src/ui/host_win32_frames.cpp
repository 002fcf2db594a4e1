// The Win32 host's frame loop (host_win32.h): it waits for messages or the
// next frame due, draws frames on demand with the input the toolkit's Win32
// backend leaves out, and carries out the requests made during a frame.
#include "ui/host_win32.h"

#include <imgui_impl_win32.h>

#include <cmath>

namespace zundel {

namespace {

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

}  // namespace

Win32Host::Win32Host(HWND window, HDC dc, UINT dpi, LogicalSize innerSize, GlRenderer& renderer)
    : window_(window), dc_(dc), placement_(window, dpi, innerSize), renderer_(renderer) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Host::~Win32Host() { SetWindowLongPtrW(window_, GWLP_USERDATA, 0); }

RedrawNotifier::WakeUp Win32Host::wakeUp() {
    HWND window = window_;
    // Posting never waits for the window's thread.
    return [window] { PostMessageW(window, kWakeMessage, 0, 0); };
}

void Win32Host::run(WindowApp& app) {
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
            placement_.measureFrame();
            drawFrame(app);
        }
        pacer.frameDrawn(now, repaintRequested_);
        applyRequests();
    }
}

void Win32Host::drawFrame(WindowApp& app) {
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
void Win32Host::feedMouse() {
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

void Win32Host::noteButton(int button, bool down) {
    buttonDown_[button] = down;
    if (down) justPressed_[button] = true;
}

void Win32Host::applyRequests() {
    if (closeRequested_) closed_ = true;
    if (sizeRequest_) {
        const LogicalSize size = *sizeRequest_;
        sizeRequest_.reset();
        placement_.resize(size);
    }
    if (positionRequest_) {
        const ImVec2 at = *positionRequest_;
        positionRequest_.reset();
        placement_.moveTo(at.x, at.y);
    }
}

}  // namespace zundel
