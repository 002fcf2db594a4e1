// The launcher channel's document fetched ahead of the worker, as run mode
// fetches it while the window opens: the run reads that document, unless it
// had to wait for another copy, and a fetch that failed ahead fails the run
// as its own fetch would have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "board/status_lines.h"
#include "platform/directory_lock.h"
#include "work/worker_server_fixture.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;

class UpdateWorkerPrefetchTest : public ::testing::Test, public test::WorkerServerFixture {
protected:
    UpdateWorkerPrefetchTest() : WorkerServerFixture(std::nullopt) {}

    test::TempDir home;
    test::ScopedProfile profile{home.path()};
    fs::path common = home.path() / ".tolvar/common";

    const std::map<std::string, std::string> v1{{"client.jar", "jar v1"}};
    const std::map<std::string, std::string> v2{{"client.jar", "jar v2"}, {"lib/new.jar", "new"}};
    std::string tree;
    std::string v1Envelope;
    std::string v2Envelope;

    // A profile brought up to v1 by a run, and v1's document fetched ahead
    // (to its end) before v2 is published: which version a later run leaves
    // shows which document it read.
    DocumentPrefetch v1FetchedAheadThenV2Published(const WorkerSettings& with) {
        tree = publishRuntimeTree({{kJavaPath, "java program"}});
        v1Envelope = publishLauncher(v1, tree);
        EXPECT_TRUE(run(with).outcome->succeeded());
        DocumentPrefetch prefetched = UpdateWorker::prefetchChannelDocument(with);
        EXPECT_TRUE(prefetched.take());
        v2Envelope = publishLauncher(v2, tree);
        return prefetched;
    }

    // The board of the last run.
    std::unique_ptr<test::RecordingBoard> board;
    StatusSnapshot run(const WorkerSettings& with, const DocumentPrefetch* prefetched = nullptr) {
        board = std::make_unique<test::RecordingBoard>();
        UpdateWorker::run({"--arg"}, board->board(), with, prefetched);
        return board->board().snapshot();
    }
    static std::string failureOf(const StatusSnapshot& snapshot) {
        if (!snapshot.outcome || !snapshot.outcome->failure()) return "(no failure)";
        return snapshot.outcome->failure()->details;
    }
};

TEST_F(UpdateWorkerPrefetchTest, TheRunReadsTheDocumentFetchedAheadAndAsksTheServerForNothing) {
    const WorkerSettings with = settings();
    const DocumentPrefetch prefetched = v1FetchedAheadThenV2Published(with);
    const auto before = server.counts(tag).requests;

    const auto result = run(with, &prefetched);
    ASSERT_TRUE(result.outcome && result.outcome->succeeded()) << failureOf(result);
    EXPECT_EQ(server.counts(tag).requests - before, 0u);
    EXPECT_EQ(test::readFile(common / "files" / "client.jar"), "jar v1");
    EXPECT_FALSE(fs::exists(common / "files" / "lib" / "new.jar"));
    EXPECT_TRUE(test::readFile(common / "manifest.json") == v1Envelope);
    EXPECT_EQ(started.size(), 2u);
    // It starts as a run that fetches starts, and never finds the server unreachable.
    EXPECT_EQ(board->lines().front(), "Проверяем обновления");
    EXPECT_THAT(board->lines(), Not(Contains(std::string(statusLine::serverUnavailable))));
}

TEST_F(UpdateWorkerPrefetchTest, AfterWaitingForAnotherCopyTheDocumentIsFetchedAgain) {
    const WorkerSettings with = settings();
    const DocumentPrefetch prefetched = v1FetchedAheadThenV2Published(with);

    std::error_code error;
    auto other = platform::DirectoryLock::tryTake(common, error);
    ASSERT_TRUE(other) << error.message();
    auto waiter = std::make_unique<test::RecordingBoard>();
    std::thread worker([&] { UpdateWorker::run({"--arg"}, waiter->board(), with, &prefetched); });
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    auto waiting = [&] {
        const auto lines = waiter->lines();
        return std::find(lines.begin(), lines.end(), statusLine::waitingForOtherCopy) != lines.end();
    };
    while (!waiting() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(5ms);
    other.reset();
    worker.join();

    const auto result = waiter->board().snapshot();
    ASSERT_TRUE(result.outcome && result.outcome->succeeded()) << failureOf(result);
    EXPECT_THAT(waiter->lines(), Contains(std::string(statusLine::waitingForOtherCopy)));
    EXPECT_EQ(test::readFile(common / "files" / "client.jar"), "jar v2");
    EXPECT_EQ(test::readFile(common / "files" / "lib" / "new.jar"), "new");
    EXPECT_TRUE(test::readFile(common / "manifest.json") == v2Envelope);
}

TEST_F(UpdateWorkerPrefetchTest, ADocumentFetchedAheadFromElsewhereIsNotTaken) {
    const WorkerSettings with = settings();
    WorkerSettings elsewhere = with;
    elsewhere.baseUrl = "https://localhost:1/";
    const DocumentPrefetch prefetched = UpdateWorker::prefetchChannelDocument(elsewhere);
    publishLauncher(v1, publishRuntimeTree({{kJavaPath, "java program"}}));

    const auto result = run(with, &prefetched);
    ASSERT_TRUE(result.outcome && result.outcome->succeeded()) << failureOf(result);
    EXPECT_EQ(test::readFile(common / "files" / "client.jar"), "jar v1");
}

// The same failure, word for word, whether the server could not be reached
// ahead of the run or by the run itself; on a first run and on a later one,
// which starts from its stored copy.
TEST_F(UpdateWorkerPrefetchTest, AFetchThatFailedAheadFailsTheRunAsItsOwnFetchWould) {
    WorkerSettings unreachable = settings();
    unreachable.baseUrl = "https://localhost:1/";

    const DocumentPrefetch firstAhead = UpdateWorker::prefetchChannelDocument(unreachable);
    // libcurl's cause names how long the attempt took.
    const auto timeless = [](const std::string& text) {
        return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after N ms");
    };
    const std::string fetchingFailure = timeless(failureOf(run(unreachable)));
    const std::string aheadFailure = timeless(failureOf(run(unreachable, &firstAhead)));
    EXPECT_THAT(fetchingFailure, ::testing::StartsWith("сервер недоступен (fetching https://localhost:1/"));
    EXPECT_EQ(aheadFailure, fetchingFailure);

    // A stored copy: the run goes on without the server.
    publishLauncher(v1, publishRuntimeTree({{kJavaPath, "java program"}}));
    ASSERT_TRUE(run(settings()).outcome->succeeded());
    const DocumentPrefetch laterAhead = UpdateWorker::prefetchChannelDocument(unreachable);
    // Runtime and launcher files come from the profile; only the document's URL is unreachable.
    const auto result = run(unreachable, &laterAhead);
    ASSERT_TRUE(result.outcome && result.outcome->succeeded()) << failureOf(result);
    EXPECT_THAT(board->lines(), Contains(std::string(statusLine::serverUnavailable)));
}

}  // namespace
}  // namespace zundel
