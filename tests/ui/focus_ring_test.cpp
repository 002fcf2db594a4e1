// The window's own focus stops: Tab and Shift+Tab through the offered items,
// wrapping, and a press for the focused one only.
#include <gtest/gtest.h>

#include <vector>

#include "ui/focus_ring.h"

namespace zundel {
namespace {

constexpr ImGuiID kCopy = 11, kOpen = 22, kLink = 33;

// One frame offering `stops`; returns the focused one, 0 for none, and which
// were pressed.
struct FrameResult {
    ImGuiID focused = 0;
    std::vector<ImGuiID> pressed;
};
FrameResult frame(FocusRing& ring, int moves, bool press = false,
                  const std::vector<ImGuiID>& stops = {kCopy, kOpen, kLink}) {
    ring.beginFrame(moves, press);
    FrameResult result;
    for (ImGuiID id : stops) {
        if (ring.offer(id)) result.focused = id;
        if (ring.pressed(id)) result.pressed.push_back(id);
    }
    ring.endFrame();
    return result;
}

TEST(FocusRing, TabAndShiftTabWalkTheStopsInOrderAndWrap) {
    struct Case {
        int moves;
        ImGuiID expected;
    };
    // Each step starts where the previous one left the focus.
    const Case steps[] = {
        {0, 0},       // nothing focused before the first Tab
        {1, kCopy},   // Tab: the first stop
        {1, kOpen},   //
        {1, kLink},   //
        {1, kCopy},   // wraps forwards
        {-1, kLink},  // Shift+Tab wraps backwards
        {-1, kOpen},  //
        {2, kCopy},   // two Tabs between two frames
        {0, kCopy},   // stays
    };
    FocusRing ring;
    frame(ring, 0);  // the stops become known
    for (const Case& step : steps) EXPECT_EQ(frame(ring, step.moves).focused, step.expected);
}

TEST(FocusRing, ShiftTabFromNowhereReachesTheLastStop) {
    FocusRing ring;
    frame(ring, 0);
    EXPECT_EQ(frame(ring, -1).focused, kLink);
}

TEST(FocusRing, APressGoesToTheFocusedItemOnly) {
    FocusRing ring;
    frame(ring, 0);
    EXPECT_TRUE(frame(ring, 0, true).pressed.empty()) << "no focus, no press";
    frame(ring, 1);
    frame(ring, 1);
    EXPECT_EQ(frame(ring, 0, true).pressed, std::vector<ImGuiID>{kOpen});
    EXPECT_TRUE(frame(ring, 0, false).pressed.empty()) << "a press lasts one frame";
}

TEST(FocusRing, TheFocusGoesWhenItsItemIsNoLongerOfferedAndNoStopsMeansNoFocus) {
    FocusRing ring;
    frame(ring, 0, false, {});
    EXPECT_EQ(frame(ring, 1, false, {}).focused, 0u) << "Tab with nothing to focus";
    frame(ring, 0);
    EXPECT_EQ(frame(ring, 1).focused, kCopy);
    EXPECT_EQ(frame(ring, 0, false, {kOpen, kLink}).focused, 0u);
    EXPECT_EQ(frame(ring, 0).focused, 0u);
}

}  // namespace
}  // namespace zundel
