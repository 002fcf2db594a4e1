// The Win32 host's window procedure (host_win32.h): the toolkit's Win32
// backend sees every message first; the host notes what asks for a frame,
// the keys and buttons pressed, the close, and the changes of pixel density.
#include "ui/host_win32.h"

#include <imgui_impl_win32.h>

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

namespace zundel {

LRESULT CALLBACK Win32Host::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
                host->placement_.limitTracking(*reinterpret_cast<MINMAXINFO*>(lParam));
                return 0;
            }
            break;
        case WM_DPICHANGED:
            if (host != nullptr) {
                // Fonts for the new scale before the next frame.
                if (host->placement_.dpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam))) {
                    host->scaleChanged_ = true;
                    host->eventSeen_ = true;
                }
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

}  // namespace zundel
