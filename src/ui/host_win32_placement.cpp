// The Win32 window's size and place in its monitor's pixel density, and its
// restored placement while it is minimised (host_win32_placement.h).
#include "ui/host_win32_placement.h"

#include <algorithm>
#include <cmath>

namespace zundel {

namespace {

// The outer size of a window whose client area is `width` x `height` at `dpi`,
// as the system computes it.
SIZE outerSizeFor(int width, int height, UINT dpi) {
    RECT outer{0, 0, width, height};
    AdjustWindowRectExForDpi(&outer, kStyle, FALSE, 0, dpi);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

// A length in logical pixels in the physical pixels of `scale`.
int physical(float logical, float scale) { return static_cast<int>(std::lround(logical * scale)); }

}  // namespace

Win32Placement::Win32Placement(HWND window, UINT dpi, LogicalSize innerSize)
    : window_(window),
      dpi_(dpi),
      scale_(static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI),
      logicalSize_(innerSize),
      largestSize_(innerSize) {}

void Win32Placement::placeInitially() {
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

std::optional<LogicalRect> Win32Placement::innerRect() const {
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

std::optional<LogicalRect> Win32Placement::outerRect() const {
    RECT outer;
    if (IsIconic(window_) ? !restoredOuter(outer) : !GetWindowRect(window_, &outer)) return std::nullopt;
    return logical(outer);
}

std::optional<LogicalSize> Win32Placement::monitorSize() const {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY);
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return LogicalSize{(info.rcMonitor.right - info.rcMonitor.left) / scale_,
                       (info.rcMonitor.bottom - info.rcMonitor.top) / scale_};
}

void Win32Placement::resize(LogicalSize size) {
    logicalSize_ = size;
    largestSize_.width = std::max(largestSize_.width, size.width);
    largestSize_.height = std::max(largestSize_.height, size.height);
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

void Win32Placement::moveTo(float logicalX, float logicalY) {
    const int x = physical(logicalX, scale_), y = physical(logicalY, scale_);
    if (IsIconic(window_)) {
        updateRestoredPlacement([&](RECT& outer) { OffsetRect(&outer, x - outer.left, y - outer.top); });
    } else {
        SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool Win32Placement::dpiChanged(UINT dpi, const RECT& suggested) {
    if (dpi == 0 || dpi == dpi_) return false;
    dpi_ = dpi;
    scale_ = static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI;
    const POINT at{suggested.left, suggested.top};
    setClientSize(&at, physical(logicalSize_.width, scale_), physical(logicalSize_.height, scale_));
    return true;
}

void Win32Placement::limitTracking(MINMAXINFO& limits) const {
    limits.ptMinTrackSize.x = physical(largestSize_.width, scale_) + frame_.left + frame_.right;
    limits.ptMinTrackSize.y = physical(largestSize_.height, scale_) + frame_.top + frame_.bottom;
}

void Win32Placement::measureFrame() {
    RECT outer, client;
    POINT origin{0, 0};
    if (IsIconic(window_) || !GetWindowRect(window_, &outer) || !GetClientRect(window_, &client) ||
        !ClientToScreen(window_, &origin))
        return;
    frame_ = RECT{origin.x - outer.left, origin.y - outer.top, outer.right - (origin.x + client.right),
                  outer.bottom - (origin.y + client.bottom)};
}

// Gives the client area exactly `width` x `height`, the outer rectangle
// at `at` (or where it is). The frame the system draws may differ from
// the one it computes (Wine keeps the title bar of the old pixel density
// after a change): the size is measured and corrected once.
void Win32Placement::setClientSize(const POINT* at, int width, int height) {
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

// The restored outer rectangle of the minimised window, in screen
// coordinates (the placement keeps it relative to the work area).
bool Win32Placement::restoredOuter(RECT& outer) const {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window_, &placement)) return false;
    outer = placement.rcNormalPosition;
    const POINT shift = workAreaShift();
    OffsetRect(&outer, shift.x, shift.y);
    return true;
}

template <typename Change>
void Win32Placement::updateRestoredPlacement(Change change) {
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
POINT Win32Placement::workAreaShift() const {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &info)) return {0, 0};
    return {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

LogicalRect Win32Placement::logical(const RECT& r) const {
    return {r.left / scale_, r.top / scale_, (r.right - r.left) / scale_, (r.bottom - r.top) / scale_};
}

}  // namespace zundel
