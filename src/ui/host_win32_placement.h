// Where the Win32 window lies and how large it is (Windows only): the content
// size the application asked for, in logical pixels, kept in the physical
// pixels of the window's own monitor, also when it moves to a monitor of
// another pixel density; and while the window is minimised, the placement it
// will be restored to, which takes the requests made meanwhile. Used on the
// window's thread only.
#pragma once

#include <windows.h>

#include <optional>

#include "ui/window_host.h"

namespace zundel {

// Title bar with the system menu, the close and minimize buttons; no sizing
// border and no maximize button.
inline constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

class Win32Placement {
public:
    // `window` has the style above and `dpi` pixels per inch; its content
    // is to be `innerSize`.
    Win32Placement(HWND window, UINT dpi, LogicalSize innerSize);

    // Physical pixels per logical pixel.
    float scale() const { return scale_; }

    // Sizes the hidden window for its monitor's pixel density and centres
    // its content area on that monitor.
    void placeInitially();

    // While the window is minimised, both rectangles are those it will have
    // when restored: requests made then go there too (see resize, moveTo).
    std::optional<LogicalRect> innerRect() const;
    std::optional<LogicalRect> outerRect() const;
    std::optional<LogicalSize> monitorSize() const;

    // The content area made `size` (logical pixels), which the window is
    // never smaller than from then on.
    void resize(LogicalSize size);
    // The outer rectangle moved to (x, y) (logical pixels).
    void moveTo(float x, float y);

    // The window moved to a monitor of another pixel density (WM_DPICHANGED):
    // the system's suggested place, the same logical size. Whether the scale
    // changed (not for a DPI of 0 or the present one); the fonts then need
    // rebuilding for it before the next frame.
    bool dpiChanged(UINT dpi, const RECT& suggested);

    // WM_GETMINMAXINFO: never smaller than the largest content asked for,
    // also when the system restores a window that was minimised.
    void limitTracking(MINMAXINFO& limits) const;

    // The frame around the client area as the system draws it.
    void measureFrame();

private:
    void setClientSize(const POINT* at, int width, int height);
    bool restoredOuter(RECT& outer) const;
    template <typename Change>
    void updateRestoredPlacement(Change change);
    POINT workAreaShift() const;
    LogicalRect logical(const RECT& r) const;

    HWND window_;
    UINT dpi_;
    float scale_;
    // The content size last asked for, and the largest one, in logical pixels.
    LogicalSize logicalSize_;
    LogicalSize largestSize_;
    // The frame around the client area, in physical pixels, as last measured.
    RECT frame_{0, 0, 0, 0};
};

}  // namespace zundel
