#include <windows.h>

#include <atomic>
#include <cmath>

#include "driver_window.h"

namespace zundel::test {

namespace {
HWND handle(NativeWindow window) { return window.win32 ? static_cast<HWND>(window.handle) : nullptr; }
}  // namespace

// As the title bar's buttons do: a system command, posted.
bool minimiseWindow(NativeWindow window) {
    HWND hwnd = handle(window);
    return hwnd != nullptr && PostMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

bool restoreWindow(NativeWindow window) {
    HWND hwnd = handle(window);
    return hwnd != nullptr && PostMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
}

bool announceDpi(NativeWindow window, unsigned dpi) {
    // The density the window was last told of; at first the system's own.
    static std::atomic<unsigned> current{0};
    HWND hwnd = handle(window);
    RECT rect;
    if (hwnd == nullptr || !GetWindowRect(hwnd, &rect)) return false;
    unsigned before = current.load();
    if (before == 0) before = GetDpiForWindow(hwnd);
    const double factor = static_cast<double>(dpi) / before;
    RECT suggested{rect.left, rect.top, rect.left + static_cast<LONG>(std::lround((rect.right - rect.left) * factor)),
                   rect.top + static_cast<LONG>(std::lround((rect.bottom - rect.top) * factor))};
    current = dpi;
    // Sent, so that the window has taken it when this returns.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    return true;
}

}  // namespace zundel::test
