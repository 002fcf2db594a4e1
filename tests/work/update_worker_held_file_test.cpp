// A launcher file held open by a running program (on Windows the Java process
// of an earlier start holds its jars) while an update wants to replace it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/locations.h"
#include "board/status_lines.h"
#include "platform/text.h"
#include "store/sync.h"
#include "support/held_file.h"
#include "work/worker_server_fixture.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::SizeIs;

std::size_t requestsToClose(const std::vector<std::string>& lines) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), statusLine::closeRunningLauncher));
}

// Polls `condition` every few milliseconds for up to `limit`.
template <class Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class UpdateWorkerHeldFileTest : public ::testing::Test, public test::WorkerServerFixture {
protected:
    const std::map<std::string, std::string> v1 = {
        {"client.jar", std::string(5000, '1')}, {"lib/a.jar", std::string(7000, 'a')}, {"lib/b.jar", "b"}};
    // client.jar and lib/a.jar change; lib/b.jar stays as it is.
    const std::map<std::string, std::string> v2 = {
        {"client.jar", std::string(6000, '2')}, {"lib/a.jar", std::string(8000, 'A')}, {"lib/b.jar", "b"}};

    test::TempDir home;
    fs::path files = home.path() / ".tolvar" / "common" / "files";
    std::string v1Envelope;

    void SetUp() override {
        v1Envelope = publish(v1);
        ASSERT_TRUE(run(home.path()).succeeded);
        publish(v2);
        started.clear();
    }

    // An entry's full path as the worker builds it (and names it in messages).
    fs::path launcherEntryPath(std::string_view entry) const {
        test::ScopedProfile profile(home.path());
        return entryFullPath(Locations::launcherFilesDirectory(Locations::commonDirectory().value()), entry);
    }
    std::map<std::string, std::string> launcherFiles() const {
        auto tree = test::snapshotOf(files);
        std::erase_if(tree, [](const auto& item) { return item.second == "(directory)"; });
        return tree;
    }
    static std::map<std::string, std::string> asTree(const std::map<std::string, std::string>& version) {
        std::map<std::string, std::string> tree;
        for (const auto& [name, content] : version) tree[platform::pathText(fs::path(name).make_preferred())] = content;
        return tree;
    }

    // The launcher started again while the update downloads: client.jar is
    // taken after the check before the downloads, while its new content
    // trickles in (12 pieces 100 ms apart), and let go once the request to
    // close the launcher shows, or when the run has ended. `wait`: the
    // settings' heldFileWait. (With none, the move fails, and so do the
    // attempts after it while the file stays held.)
    Outcome runWithClientJarTakenDuringItsDownload(std::chrono::milliseconds wait) {
        setFault("launcher.v1/files/client.jar", "slow 500 100");
        adjustSettings = [wait](WorkerSettings& s) {
            s.sync.heldFileWait = wait;
            s.sync.heldFileCheckInterval = 50ms;
            // The trickle is slow on purpose: never a stalled download.
            s.sync.fetch.bodyProgressWindow = 10s;
        };
        return runWatched([&](const test::RecordingBoard& board) {
            const fs::path staging = fs::path(files / "client.jar").concat(".part");
            std::error_code ignored;
            ASSERT_TRUE(eventually([&] { return fs::exists(staging, ignored); }));
            auto holder = test::HeldFile::open(files / "client.jar");
            ASSERT_TRUE(holder);
            eventually([&] { return requestsToClose(board.lines()) > 0 || board.board().snapshot().outcome; });
        });
    }

    // One run of the worker in `home` with a board of the test's own, on
    // which `watch` is called (on a thread of its own) while the run goes on.
    Outcome runWatched(const std::function<void(const test::RecordingBoard&)>& watch) {
        test::ScopedProfile profile(home.path());
        test::RecordingBoard board;
        std::thread watcher([&] { watch(board); });
        UpdateWorker::run({}, board.board(), settings());
        watcher.join();
        return outcomeOf(board, home.path());
    }
};

TEST_F(UpdateWorkerHeldFileTest, AFileHeldPastTheWaitFailsTheRunNamingItHavingAskedToCloseTheLauncher) {
    auto holder = test::HeldFile::open(files / "client.jar");
    if (!holder) GTEST_SKIP() << "no program can hold a file against replacing here";
    adjustSettings = [](WorkerSettings& s) {
        s.sync.heldFileWait = 1s;
        s.sync.heldFileCheckInterval = 100ms;
    };
    const auto before = snapshot(home.path());
    const auto requestsBefore = server.counts(tag).requests;
    const Outcome outcome = run(home.path());
    // Asked on every check, about ten in the second it waited.
    EXPECT_GE(requestsToClose(outcome.lines), 5u) << ::testing::PrintToString(outcome.lines);
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_THAT(outcome.details, SizeIs(2)) << ::testing::PrintToString(outcome.details);
    EXPECT_EQ(outcome.details[0], "replacing " + platform::pathText(launcherEntryPath("client.jar")));
    // The system's own words: the file is in use by another process.
    EXPECT_THAT(outcome.details[1], ::testing::HasSubstr("(os error 32)"));
    EXPECT_EQ(logged(outcome.log), outcome.details[0] + ": " + outcome.details[1] + "\n");
    EXPECT_TRUE(started.empty());
    // Nothing was downloaded or replaced: the earlier files, the stored
    // envelope, no staging file.
    EXPECT_EQ(server.counts(tag).requests - requestsBefore, 1u) << "only the launcher channel's document";
    EXPECT_EQ(launcherFiles(), asTree(v1));
    EXPECT_EQ(snapshot(home.path()), before);
    EXPECT_EQ(test::readFile(home.path() / ".tolvar/common/manifest.json"), v1Envelope);

    // Once the program lets go, the next run updates.
    holder.reset();
    fs::remove(home.path() / ".tolvar/common/zundel.log");
    EXPECT_TRUE(run(home.path()).succeeded);
    EXPECT_EQ(launcherFiles(), asTree(v2));
}

TEST_F(UpdateWorkerHeldFileTest, ALauncherClosedWhenAskedLetsTheUpdateGoOn) {
    auto holder = test::HeldFile::open(files / "lib" / "a.jar");
    if (!holder) GTEST_SKIP() << "no program can hold a file against replacing here";
    adjustSettings = [](WorkerSettings& s) { s.sync.heldFileCheckInterval = 50ms; };
    const auto requestsBefore = server.counts(tag).requests;
    const Outcome outcome = runWatched([&](const test::RecordingBoard& board) {
        // The user closes the launcher once asked to.
        EXPECT_TRUE(eventually([&] { return requestsToClose(board.lines()) > 0; }));
        holder.reset();
    });
    EXPECT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.details);
    EXPECT_EQ(outcome.log, "");
    EXPECT_THAT(started, SizeIs(1));
    EXPECT_EQ(launcherFiles(), asTree(v2));
    // The channel's document and the two changed files, each once.
    EXPECT_EQ(server.counts(tag).requests - requestsBefore, 3u);
}

TEST_F(UpdateWorkerHeldFileTest, AFileTakenDuringTheDownloadIsWaitedForAtItsMoveNotDownloadedAgain) {
    if (!test::HeldFile::open(files / "client.jar")) GTEST_SKIP() << "no program can hold a file against replacing here";
    const auto requestsBefore = server.counts(tag).requests;
    const Outcome outcome = runWithClientJarTakenDuringItsDownload(30s);
    EXPECT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.details);
    EXPECT_GE(requestsToClose(outcome.lines), 1u);
    EXPECT_EQ(launcherFiles(), asTree(v2));
    // The channel's document and the two changed files, each once.
    EXPECT_EQ(server.counts(tag).requests - requestsBefore, 3u);
}

TEST_F(UpdateWorkerHeldFileTest, AHeldFileThatIsAlreadyRightIsNoObstacle) {
    auto holder = test::HeldFile::open(files / "lib" / "b.jar");
    if (!holder) GTEST_SKIP() << "no program can hold a file against replacing here";
    const Outcome outcome = run(home.path());
    EXPECT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.details);
    EXPECT_THAT(started, SizeIs(1));
    EXPECT_EQ(launcherFiles(), asTree(v2));
    EXPECT_EQ(outcome.log, "");
}

}  // namespace
}  // namespace zundel
