/*
 * Computes window positions by plain arithmetic: otherCopy derives the two rectangles the other
 * window may occupy, and place looks for room outside both.
 */
#include "ui/copy_placement.h"

#include <algorithm>

namespace zundel::copyPlacement {

OtherCopy otherCopy(LogicalRect ownOuter, LogicalRect ownInner, LogicalSize failureInner, LogicalSize monitor) {
    const float frameWidth = ownOuter.width - ownInner.width;
    const float frameHeight = ownOuter.height - ownInner.height;
    const float width = failureInner.width + frameWidth;
    const float height = failureInner.height + frameHeight;
    return {ownOuter, {(monitor.width - width) / 2, (monitor.height - height) / 2, width, height}};
}

Position place(const OtherCopy& other, LogicalSize outerSize, LogicalSize monitor) {
    const float x = std::max(0.0f, (monitor.width - outerSize.width) / 2);
    // With spans 300 to 500 and 250 to 550, a window 200 high on a 768 monitor lands at 562, since
    // 550 + 12 + 200 fits.
    const float top = std::min(other.working.y, other.failure.y);
    const float bottom = std::max(other.working.y + other.working.height, other.failure.y + other.failure.height);
    if (bottom + kGap + outerSize.height <= monitor.height) return {x, bottom + kGap};
    if (top - kGap - outerSize.height >= 0) return {x, top - kGap - outerSize.height};
    // The clamp keeps an oversized window's top-left corner on the monitor.
    return {std::max(0.0f, monitor.width - outerSize.width), std::max(0.0f, monitor.height - outerSize.height)};
}

}  // namespace zundel::copyPlacement
