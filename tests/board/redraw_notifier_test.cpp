/*
 * Checks that copies of a RedrawNotifier share one wake-up, and that replacing or removing it
 * waits for calls still running on other threads. Promises hold a wake-up open at a known point,
 * so the waiting can be observed. Calls that could deadlock run through completesWithin, which
 * turns a hang into a failure. The last test lets several threads call freely while the notifier
 * is detached.
 */
#include "board/redraw_notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "board/board_test_util.h"

namespace zundel {
namespace {

using namespace std::chrono_literals;

TEST(RedrawNotifier, WithoutWakeUpDoesNothing) {
    RedrawNotifier notifier;
    EXPECT_FALSE(notifier.attached());
    notifier();
    notifier();
    RedrawNotifier empty{RedrawNotifier::WakeUp{}};
    EXPECT_FALSE(empty.attached());
    empty();
}

TEST(RedrawNotifier, EveryCallRunsTheWakeUpOnTheCallersThread) {
    int calls = 0;
    std::thread::id ranOn;
    RedrawNotifier notifier([&] {
        ++calls;
        ranOn = std::this_thread::get_id();
    });
    EXPECT_TRUE(notifier.attached());
    notifier();
    notifier();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    std::thread other([&] { notifier(); });
    // The id is read before join, since a joined std::thread no longer has one. The join also
    // makes the plain int and id readable here without a lock.
    const std::thread::id otherId = other.get_id();
    other.join();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ranOn, otherId);
}

TEST(RedrawNotifier, DetachThroughOneCopySilencesAllCopies) {
    int calls = 0;
    RedrawNotifier windowCopy([&] { ++calls; });
    const RedrawNotifier boardCopy = windowCopy;
    boardCopy();
    EXPECT_EQ(calls, 1);

    windowCopy.detach();
    EXPECT_FALSE(boardCopy.attached());
    boardCopy();
    windowCopy();
    EXPECT_EQ(calls, 1);

    windowCopy.detach();  // a second detach is harmless
    boardCopy();
    EXPECT_EQ(calls, 1);
}

TEST(RedrawNotifier, AttachPlugsInOrReplacesTheWakeUp) {
    int first = 0;
    int second = 0;
    RedrawNotifier notifier;
    // The copy is taken while nothing is attached, so its later calls show that attach reaches
    // existing copies too.
    const RedrawNotifier copy = notifier;
    notifier.attach([&] { ++first; });
    copy();
    notifier.attach([&] { ++second; });
    copy();
    copy();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    notifier.attach(RedrawNotifier::WakeUp{});  // an empty wake-up detaches
    EXPECT_FALSE(copy.attached());
    copy();
    EXPECT_EQ(second, 2);
}

// The window destroys what its wake-up uses right after detach returns, so
// detach must wait for a call that is still inside the wake-up.
TEST(RedrawNotifier, DetachWaitsForACallInFlight) {
    // The promise entered reports that the writer is inside the wake-up; release keeps it there
    // until the test lets go. A promise can be set only once, so this wake-up must run just once.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> wakeUpEnded{false};
    RedrawNotifier notifier([&] {
        entered.set_value();
        released.wait();
        wakeUpEnded = true;
    });

    std::thread writer([&] { notifier(); });
    entered.get_future().wait();

    std::atomic<bool> endedWhenDetachReturned{false};
    // Detach runs on its own thread because it should block while the main thread still has to
    // release the wake-up. The flag records whether the wake-up had ended at the moment detach
    // returned.
    std::thread window([&] {
        notifier.detach();
        endedWhenDetachReturned = wakeUpEnded.load();
    });
    std::this_thread::sleep_for(50ms);  // give a faulty detach time to return early
    // The release must follow the pause: a detach that returned early has by then stored false. A
    // correct one is still waiting, so the pause cannot make it fail.
    release.set_value();
    window.join();
    writer.join();
    EXPECT_TRUE(endedWhenDetachReturned);
}

TEST(RedrawNotifier, AttachAlsoWaitsForCallsOfTheOldWakeUp) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> oldEnded{false};
    RedrawNotifier notifier([&] {
        entered.set_value();
        released.wait();
        oldEnded = true;
    });
    std::thread writer([&] { notifier(); });
    entered.get_future().wait();

    std::atomic<bool> endedWhenAttachReturned{false};
    std::thread window([&] {
        // The new wake-up does nothing but is not empty, so this takes the path of replacing, not
        // of detaching.
        notifier.attach([] {});
        endedWhenAttachReturned = oldEnded.load();
    });
    std::this_thread::sleep_for(50ms);
    release.set_value();
    window.join();
    writer.join();
    EXPECT_TRUE(endedWhenAttachReturned);
}

TEST(RedrawNotifier, DetachFromWithinTheWakeUpDoesNotDeadlock) {
    // Shared ownership matters here: if the call deadlocks, completesWithin leaves its thread
    // behind, and that thread may outlive this test's locals.
    auto calls = std::make_shared<std::atomic<int>>(0);
    RedrawNotifier notifier;
    notifier.attach([notifier, calls] {
        ++*calls;
        // This call to detach is itself inside the wake-up, so waiting for every call in flight
        // would mean waiting for itself.
        notifier.detach();
    });
    ASSERT_TRUE(test::completesWithin([notifier] { notifier(); }));
    EXPECT_EQ(*calls, 1);
    EXPECT_FALSE(notifier.attached());
    notifier();
    EXPECT_EQ(*calls, 1);
}

TEST(RedrawNotifier, WakeUpMayCallTheNotifierAgain) {
    auto depth = std::make_shared<std::atomic<int>>(0);
    auto calls = std::make_shared<std::atomic<int>>(0);
    RedrawNotifier notifier;
    notifier.attach([notifier, depth, calls] {
        ++*calls;
        // The first call raises depth to 1 and the second to 2, and both call again; the third
        // reaches 3 and stops. That makes three calls, after which depth unwinds to 0.
        if (++*depth < 3) notifier();
        --*depth;
    });
    ASSERT_TRUE(test::completesWithin([notifier] { notifier(); }));
    EXPECT_EQ(*calls, 3);
    // Nothing is left counted as in flight: detach returns at once.
    ASSERT_TRUE(test::completesWithin([notifier] { notifier.detach(); }));
}

TEST(RedrawNotifier, AThrowingWakeUpLeavesNoCallInFlight) {
    RedrawNotifier notifier([] { throw std::runtime_error("no window"); });
    EXPECT_THROW(notifier(), std::runtime_error);
    // If the exception had skipped the end of the call's bookkeeping, detach would wait for a call
    // that no longer exists.
    ASSERT_TRUE(test::completesWithin([notifier] { notifier.detach(); }));
}

// Many threads call while the window detaches: once detach has returned, no
// thread may be inside the wake-up or enter it again.
TEST(RedrawNotifier, NoWakeUpRunsAfterDetachReturned) {
    // Thread timing differs from round to round, so repeating gives a rare interleaving more
    // chances to appear.
    for (int round = 0; round < 50; ++round) {
        std::atomic<bool> detached{false};
        std::atomic<int> inside{0};
        std::atomic<int> lateCalls{0};
        std::atomic<int> calls{0};
        RedrawNotifier notifier([&] {
            ++inside;
            ++calls;
            // Checked on both sides of the yield: the first catches a call that starts late, the
            // second one that was still running when detach returned.
            if (detached) ++lateCalls;
            std::this_thread::yield();
            if (detached) ++lateCalls;
            --inside;
        });

        std::atomic<bool> stop{false};
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t) {
            callers.emplace_back([&] {
                while (!stop) notifier();
            });
        }
        while (calls < 20) std::this_thread::yield();
        // The callers are still looping, so detach has to cope with calls that are running and
        // with new ones arriving.
        notifier.detach();
        EXPECT_EQ(inside.load(), 0);
        // Set only after detach has returned, so a call that sees it true is certainly late. The
        // callers then keep trying for a millisecond before they are stopped.
        detached = true;
        std::this_thread::sleep_for(1ms);
        stop = true;
        // The threads use this round's locals by reference and must end before those go out of
        // scope.
        for (auto& caller : callers) caller.join();
        EXPECT_EQ(lateCalls.load(), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace zundel
