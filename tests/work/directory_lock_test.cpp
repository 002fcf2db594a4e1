// The directory lock that keeps copies of the program from updating one
// profile at the same time.
#include "platform/directory_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "platform/self.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::DirectoryLock;

// Whether another holder has the lock right now (from a thread of its own,
// which excludes the calling thread as another process would).
bool heldElsewhere(const fs::path& directory) {
    // Written only by the probing thread and read only after join(), which orders the two
    // accesses, so a plain bool is enough.
    bool free = false;
    std::thread([&] {
        std::error_code error;
        auto lock = DirectoryLock::tryTake(directory, error);
        // A lock held by someone else is a null result with no error. An error here would mean the
        // probe itself failed, so it must not pass for "held".
        EXPECT_FALSE(error) << error.message();
        // The lock is a local of the probing thread, so a probe that succeeds gives it up again
        // before join() returns and the answer is not disturbed by earlier probes.
        free = lock != nullptr;
    }).join();
    return !free;
}

// Polls about every 20 ms until the condition holds. The condition is tried before the clock is
// looked at, so it runs at least once even with zero patience, and a slow condition can carry the
// wait past the deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(DirectoryLock, OneHolderAtATimeAndAWaiterGetsItWhenItIsReleased) {
    test::TempDir dir;
    std::error_code error;
    auto first = DirectoryLock::tryTake(dir.path(), error);
    ASSERT_TRUE(first) << error.message();
    EXPECT_TRUE(heldElsewhere(dir.path()));

    // Atomic because this thread reads it while the waiter is still running.
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        std::error_code waitError;
        auto second = DirectoryLock::take(dir.path(), waitError);
        EXPECT_TRUE(second) << waitError.message();
        taken = second != nullptr;
        // Held by this thread until it ends.
    });
    // Gives the waiter time to reach take() and block there. A waiter that starts late leaves
    // `taken` false, so a slow machine cannot make the next check fail.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(taken) << "the waiter took a lock that was still held";
    // Must come before the join: the waiter ends only once it has the lock, so joining first would
    // leave each thread waiting for the other.
    first.reset();
    waiter.join();
    EXPECT_TRUE(taken);
    // The waiter's lock was a local of its thread and went with it, so after the join nobody holds
    // the directory.
    EXPECT_FALSE(heldElsewhere(dir.path())) << "released when its holder let it go";
}

TEST(DirectoryLock, SpellingsOfOneDirectoryMeetAndOtherDirectoriesDoNot) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "one");
    // Needed for more than the unrelated-directory check: the spelling "two/../one" below resolves
    // on POSIX systems only while "two" exists.
    fs::create_directories(dir.path() / "two");
    std::error_code error;
    auto held = DirectoryLock::tryTake(dir.path() / "one", error);
    ASSERT_TRUE(held) << error.message();
    EXPECT_FALSE(heldElsewhere(dir.path() / "two"));
    // Joining with "" adds a trailing separator, and the second path takes a detour through a
    // sibling. Both lead to the directory already held, though neither text equals the one it was
    // locked by.
    std::vector<fs::path> spellings = {dir.path() / "one" / "", dir.path() / "two" / ".." / "one"};
    if (platform::sameVariableName("a", "A")) {  // Windows: names without regard to letter case, "/" for "\"
        // Only the last component changes case; the temporary directory's own part of the path
        // stays as it was.
        std::string upper = platform::pathText(dir.path() / "ONE");
        std::string slashes = platform::pathText(dir.path() / "one");
        for (char& ch : slashes) {
            if (ch == '\\') ch = '/';
        }
        spellings.push_back(platform::pathFromUtf8(upper));
        spellings.push_back(platform::pathFromUtf8(slashes));
    }
    // The lock on "one" is kept through the loop, so each spelling has to be reported as held. A
    // spelling that got a lock of its own would come back free.
    for (const fs::path& spelling : spellings) {
        EXPECT_TRUE(heldElsewhere(spelling)) << platform::pathText(spelling);
    }
}

// A process of its own (tests/work/lock_holder.cpp) takes the lock and ends
// without releasing it, as a killed or crashed copy would.
class HolderProcess {
public:
    HolderProcess(const fs::path& directory, const fs::path& scratch, bool withChild)
        : ready_(scratch / "ready"), stop_(scratch / "stop") {
        // The helper is looked for beside the running test program and is given the ".exe" ending
        // when the test program has it, so both have to be put in the same directory.
        const fs::path program = platform::executablePath().value().parent_path() /
                                 (platform::executablePath()->extension() == ".exe" ? "lock_holder.exe" : "lock_holder");
        // The order is fixed by the helper: the mode word, the directory to lock, the ready file,
        // the stop file. A fifth word, whatever its text, makes it start a child.
        std::vector<std::string> args = {"hold", platform::pathText(directory), platform::pathText(ready_),
                                         platform::pathText(stop_)};
        if (withChild) args.push_back("child");
        // startDetached returns an error code, which is false on success, hence the negation.
        started_ = !platform::startDetached(program, args, platform::currentEnvironment());
    }
    ~HolderProcess() { stop(); }
    // The ready file is written only after the lock has been taken, so seeing it proves the lock
    // is held. When the start failed, the && returns at once instead of waiting out the 20
    // seconds.
    bool holding() const { return started_ && eventually([&] { return fs::exists(ready_); }); }
    void stop() {
        std::error_code ignored;
        // Repeated calls are harmless: the tests call stop() themselves and the destructor calls
        // it again, but an existing file is left alone. The destructor's call also ends the helper
        // when an ASSERT leaves the test early.
        if (!fs::exists(stop_, ignored)) test::writeFile(stop_, "stop\n");
    }

private:
    fs::path ready_;
    fs::path stop_;
    bool started_ = false;
};

TEST(DirectoryLock, AHolderThatEndsWithoutReleasingLeavesItFree) {
    test::TempDir dir;
    test::TempDir scratch;
    // Declared after `scratch` so that it is destroyed first: its destructor writes the stop file
    // into that directory, which must still exist then.
    HolderProcess holder(dir.path(), scratch.path(), false);
    ASSERT_TRUE(holder.holding());
    EXPECT_TRUE(heldElsewhere(dir.path()));
    holder.stop();
    // The stop file only asks the helper to end, and the helper looks for it every 20 ms, so the
    // lock comes free a little later and has to be polled for.
    EXPECT_TRUE(eventually([&] { return !heldElsewhere(dir.path()); })) << "the ended holder's lock stays taken";
    std::error_code error;
    EXPECT_TRUE(DirectoryLock::take(dir.path(), error)) << error.message();
}

TEST(DirectoryLock, AProgramTheHolderStartedDoesNotKeepIt) {
    test::TempDir dir;
    test::TempDir scratch;
    // The helper starts its child after taking the lock and before writing the ready file. Once
    // holding() is true, the child has therefore been started while the lock was held.
    HolderProcess holder(dir.path(), scratch.path(), true);
    ASSERT_TRUE(holder.holding());
    EXPECT_TRUE(heldElsewhere(dir.path()));
    // The holder ends; the program it started lives on until the stop file.
    holder.stop();
    EXPECT_TRUE(eventually([&] { return !heldElsewhere(dir.path()); }, 10s))
        << "the lock lives on in the program the holder started";
}

}  // namespace
}  // namespace zundel
