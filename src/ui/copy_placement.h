// Where the window of a waiting copy goes. A second copy of the program
// started while the first one updates (a double click, two shortcuts) waits
// for it; both windows open centred, one on top of the other, and the second
// would hide the first one's progress. Only the waiting copy can know about
// the other one, so it moves: below the other copy's window and below where
// that window would stand once its failure view is recentred; where that
// does not fit, above both; where neither fits, into the monitor's
// lower-right corner. A waiting copy that fails later goes by the same rules
// instead of recentring onto the other copy's failure view.
#pragma once

#include "ui/window_host.h"

namespace zundel::copyPlacement {

// Room left between the two windows.
inline constexpr float kGap = 12.0f;

// What the waiting copy can know of the other copy's window, as outer
// rectangles from the desktop's origin.
struct OtherCopy {
    LogicalRect working;  // the window while it works
    LogicalRect failure;  // the window showing its failure view, recentred
};

// The other copy's window from the waiting copy's own window, taken before it
// moves: both copies open alike, so the other's window lies where this one
// opened, and its failure view has `failureInner` inside the same frame,
// centred on the monitor.
OtherCopy otherCopy(LogicalRect ownOuter, LogicalRect ownInner, LogicalSize failureInner, LogicalSize monitor);

// The outer position for a window of `outerSize` by the rules above; centred
// horizontally on the monitor when below or above.
struct Position {
    float x = 0;
    float y = 0;
};
Position place(const OtherCopy& other, LogicalSize outerSize, LogicalSize monitor);

}  // namespace zundel::copyPlacement
