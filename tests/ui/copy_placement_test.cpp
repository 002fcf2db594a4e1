// Where a waiting copy's window goes: clear of the other copy's window and of
// its recentred failure view where the monitor has room, else in a corner.
#include <gtest/gtest.h>

#include "ui/copy_placement.h"

namespace zundel::copyPlacement {
namespace {

constexpr LogicalSize kFailureInner{480, 350};
// A frame 4 wide at the sides and bottom, 24 at the top.
constexpr float kFrameWidth = 8, kFrameHeight = 28;

// The other copy as a waiting copy sees it: its own window, opened centred
// with a 420 x 188 content area.
OtherCopy centredOther(LogicalSize monitor) {
    const float x = (monitor.width - 420) / 2, y = (monitor.height - 188) / 2;
    return otherCopy({x - 4, y - 24, 420 + kFrameWidth, 188 + kFrameHeight}, {x, y, 420, 188}, kFailureInner, monitor);
}

bool overlaps(const LogicalRect& a, Position at, LogicalSize size) {
    return at.x < a.x + a.width && a.x < at.x + size.width && at.y < a.y + a.height && a.y < at.y + size.height;
}

TEST(CopyPlacement, TheOtherCopysFailureViewIsCentredInTheSameFrame) {
    OtherCopy other = centredOther({1280, 1024});
    EXPECT_FLOAT_EQ(other.working.x, 426);
    EXPECT_FLOAT_EQ(other.working.y, 394);
    EXPECT_FLOAT_EQ(other.failure.width, 488);
    EXPECT_FLOAT_EQ(other.failure.height, 378);
    EXPECT_FLOAT_EQ(other.failure.x, 396);
    EXPECT_FLOAT_EQ(other.failure.y, 323);
}

TEST(CopyPlacement, BelowThenAboveThenTheLowerRightCorner) {
    const LogicalSize working{428, 216}, failure{488, 378};
    struct Case {
        const char* what;
        LogicalSize monitor;
        LogicalSize window;
        Position expected;
    };
    const Case cases[] = {
        // Below the failure view's bottom (701) and the gap.
        {"working window, 1280 x 1024", {1280, 1024}, working, {426, 713}},
        {"working window, 1920 x 1080", {1920, 1080}, working, {746, 741}},
        // A failure view fits below only on a tall monitor.
        {"failure window, 1920 x 1600", {1920, 1600}, failure, {716, 1001}},
        {"failure window, 1280 x 1024", {1280, 1024}, failure, {792, 646}},
        {"failure window, 1920 x 1080", {1920, 1080}, failure, {1432, 702}},
        {"working window, 800 x 600", {800, 600}, working, {372, 384}},
        // Larger than the monitor: the corner, kept on the monitor.
        {"huge window, 400 x 300", {400, 300}, failure, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherCopy other = centredOther(c.monitor);
        Position at = place(other, c.window, c.monitor);
        EXPECT_FLOAT_EQ(at.x, c.expected.x);
        EXPECT_FLOAT_EQ(at.y, c.expected.y);
        EXPECT_GE(at.x, 0);
        EXPECT_GE(at.y, 0);
    }
}

TEST(CopyPlacement, AboveWhenBelowHasNoRoom) {
    // The other copy's window low on the monitor, its failure view centred.
    OtherCopy other{{426, 700, 428, 216}, {396, 323, 488, 378}};
    Position at = place(other, {428, 216}, {1280, 1024});
    EXPECT_FLOAT_EQ(at.x, 426);
    EXPECT_FLOAT_EQ(at.y, 323 - kGap - 216);
}

TEST(CopyPlacement, BelowOrAboveNeverCoversTheOtherCopy) {
    for (float height : {600.0f, 768.0f, 900.0f, 1024.0f, 1200.0f, 1440.0f, 2160.0f}) {
        for (LogicalSize window : {LogicalSize{428, 216}, LogicalSize{488, 378}}) {
            const LogicalSize monitor{1600, height};
            OtherCopy other = centredOther(monitor);
            Position at = place(other, window, monitor);
            const bool corner = at.x == monitor.width - window.width && at.y == monitor.height - window.height;
            if (corner) continue;
            SCOPED_TRACE(height);
            EXPECT_FALSE(overlaps(other.working, at, window));
            EXPECT_FALSE(overlaps(other.failure, at, window));
            EXPECT_LE(at.y + window.height, monitor.height);
        }
    }
}

}  // namespace
}  // namespace zundel::copyPlacement
