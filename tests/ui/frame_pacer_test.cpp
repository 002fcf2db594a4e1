// When the window hosts draw: two frames per event, at most one per frame
// interval, none without an event.
#include <gtest/gtest.h>

#include "ui/host_common.h"

namespace zundel {
namespace {

constexpr double kInterval = FramePacer::kFrameInterval;

TEST(FramePacer, DrawsTwoFramesAtStartThenSleepsUntilAnEvent) {
    FramePacer pacer(10.0);
    ASSERT_TRUE(pacer.frameDue(10.0));
    EXPECT_EQ(pacer.waitLimit(10.0), 0.0);
    pacer.frameDrawn(10.0, false);
    // The second frame waits for the interval.
    EXPECT_FALSE(pacer.frameDue(10.0 + kInterval / 2));
    EXPECT_NEAR(*pacer.waitLimit(10.0 + kInterval / 4), kInterval * 3 / 4, 1e-9);
    ASSERT_TRUE(pacer.frameDue(10.0 + kInterval));
    pacer.frameDrawn(10.0 + kInterval, false);
    // Nothing owed: no frame, however long it has been, and no wait limit.
    EXPECT_FALSE(pacer.frameDue(100.0));
    EXPECT_EQ(pacer.waitLimit(100.0), std::nullopt);
}

TEST(FramePacer, AnEventOwesTwoFramesAndEventsDoNotAddUp) {
    FramePacer pacer(0.0);
    double now = 0.0;
    for (int i = 0; i < 2; ++i, now += kInterval) pacer.frameDrawn(now, false);
    // Three events before the next frame owe two frames, not six.
    for (int i = 0; i < 3; ++i) pacer.eventSeen();
    int drawn = 0;
    for (int step = 0; step < 100; ++step, now += kInterval / 2) {
        if (!pacer.frameDue(now)) continue;
        pacer.frameDrawn(now, false);
        ++drawn;
    }
    EXPECT_EQ(drawn, 2);
}

TEST(FramePacer, AFrameThatAsksForARepaintOwesOneMoreUntilItStopsAsking) {
    FramePacer pacer(0.0);
    double now = 0.0;
    // An animation asks on each of five frames, then stops.
    int drawn = 0;
    for (int step = 0; step < 100; ++step, now += kInterval) {
        if (!pacer.frameDue(now)) continue;
        ++drawn;
        pacer.frameDrawn(now, drawn <= 5);
    }
    // Five asking frames, each owing the next one; the sixth asks nothing.
    EXPECT_EQ(drawn, 6);
}

TEST(FramePacer, FramesComeAtMostOncePerInterval) {
    FramePacer pacer(0.0);
    double last = -1.0;
    for (double now = 0.0; now < 1.0; now += kInterval / 7) {
        pacer.eventSeen();
        if (!pacer.frameDue(now)) continue;
        if (last >= 0) {
            EXPECT_GE(now - last, kInterval - 1e-12);
        }
        pacer.frameDrawn(now, false);
        last = now;
    }
    EXPECT_GE(last, 1.0 - kInterval - kInterval / 7);
}

}  // namespace
}  // namespace zundel
