/*
 * Checks what a status board holds after its writes and when it calls its redraw notifier. Small
 * factories wrap each write as a function taking a board, so a table can replay a sequence and
 * compare the resulting snapshot with the expected one. The remaining tests cover what copies of a
 * board share, a snapshot that outlives later writes, writes after the notifier is detached, and a
 * notifier that reads the board itself.
 */
#include "board/status_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/board_test_util.h"

namespace zundel {
namespace {

using Write = std::function<void(const StatusBoard&)>;

// The text is captured by value because the write runs later, when the argument of this call no
// longer exists.
Write status(std::string text, std::optional<float> fraction = std::nullopt) {
    return [=](const StatusBoard& board) { board.setStatus(text, fraction); };
}
Write succeed() {
    return [](const StatusBoard& board) { board.finish(RunOutcome::Success{}); };
}
Write failWith(std::string details) {
    return [=](const StatusBoard& board) { board.finish(RunOutcome::Failure{details}); };
}

// The writes run in order on one new board, and expected is the whole snapshot after the last one.
// A field that a write must leave alone is therefore checked too; {} in the progress or outcome
// place means absent.
struct Case {
    const char* name;
    std::vector<Write> writes;
    StatusSnapshot expected;
};

TEST(StatusBoard, ReadBeforeAnyWriteIsEmpty) {
    const StatusBoard board = StatusBoard::create(RedrawNotifier());
    const StatusSnapshot snapshot = board.snapshot();
    EXPECT_EQ(snapshot.statusLine, "");
    EXPECT_FALSE(snapshot.progress.has_value());
    EXPECT_FALSE(snapshot.outcome.has_value());
}

TEST(StatusBoard, WritesReplaceTheFields) {
    // Contains a line feed, which must reach both the status line and the failure's details
    // unchanged.
    const std::string details = "fetching https://example.invalid/manifest.json\nconnection refused";
    const std::vector<Case> cases = {
        {"a line without fraction", {status("Проверяем обновления")}, {"Проверяем обновления", {}, {}}},
        {"a line with fraction", {status("Загружается лаунчер", 0.25f)}, {"Загружается лаунчер", 0.25f, {}}},
        {"a later line replaces the earlier",
         {status("Проверяем обновления"), status("Проверяем files/a.jar")},
         {"Проверяем files/a.jar", {}, {}}},
        {"no fraction after one clears it",
         {status("Загружается лаунчер", 0.5f), status("Проверяем виртуальную машину Java")},
         {"Проверяем виртуальную машину Java", {}, {}}},
        {"a fraction above 1 is stored unchanged",
         {status("Загружается лаунчер", 1.75f)},
         {"Загружается лаунчер", 1.75f, {}}},
        {"a negative fraction is stored unchanged",
         {status("Загружается лаунчер", -0.5f)},
         {"Загружается лаунчер", -0.5f, {}}},
        {"an empty line with a fraction", {status("x", 0.1f), status("", 0.0f)}, {"", 0.0f, {}}},
        {"success keeps the last line and clears the fraction",
         {status("Загружается лаунчер", 0.9f), status("Запускаем лаунчер", 0.3f), succeed()},
         {"Запускаем лаунчер", {}, RunOutcome::Success{}}},
        {"success on a fresh board", {succeed()}, {"", {}, RunOutcome::Success{}}},
        {"failure puts its details, line feeds included, in the line",
         {status("Загружается виртуальная машина Java", 0.7f), failWith(details)},
         {details, {}, RunOutcome::Failure{details}}},
        {"a later line keeps the outcome",
         {failWith("broken"), status("Проверяем x", 0.2f)},
         {"Проверяем x", 0.2f, RunOutcome::Failure{"broken"}}},
        {"a second finish replaces the outcome but a success keeps the line",
         {failWith("broken"), succeed()},
         {"broken", {}, RunOutcome::Success{}}},
        {"a failure after a success",
         {status("Запускаем лаунчер"), succeed(), failWith("late\nfailure")},
         {"late\nfailure", {}, RunOutcome::Failure{"late\nfailure"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int notified = 0;
        // Declared after the counter, so the board is destroyed before the variable its callback
        // refers to.
        const StatusBoard board = StatusBoard::create(RedrawNotifier([&] { ++notified; }));
        for (const Write& write : c.writes) write(board);
        EXPECT_EQ(board.snapshot(), c.expected);
        // The total for the case is compared: two lines and a success must give 3 calls. The cast
        // avoids comparing a signed with an unsigned number.
        EXPECT_EQ(notified, static_cast<int>(c.writes.size())) << "one redraw request per write";
    }
}

TEST(StatusBoard, OutcomeTellsSuccessFromFailure) {
    const RunOutcome success = RunOutcome::Success{};
    EXPECT_TRUE(success.succeeded());
    EXPECT_EQ(success.failure(), nullptr);
    const RunOutcome failure = RunOutcome::Failure{"a\nb"};
    EXPECT_FALSE(failure.succeeded());
    // Stops the test on null, since the next check dereferences the pointer; for a success
    // failure() returns null.
    ASSERT_NE(failure.failure(), nullptr);
    EXPECT_EQ(failure.failure()->details, "a\nb");
    EXPECT_NE(success, failure);
    // Equality covers the details as well, so two failures with different texts are unequal.
    EXPECT_NE(failure, RunOutcome(RunOutcome::Failure{"a"}));
}

TEST(StatusBoard, CopiesShareOneRecordAndOneNotifier) {
    int notified = 0;
    const StatusBoard window = StatusBoard::create(RedrawNotifier([&] { ++notified; }));
    // Both handles are const and still take writes: what changes is the record they share, not the
    // handle.
    const StatusBoard worker = window;
    worker.setStatus("Проверяем обновления", 0.5f);
    EXPECT_EQ(window.snapshot(), (StatusSnapshot{"Проверяем обновления", 0.5f, {}}));
    worker.finish(RunOutcome::Failure{"broken"});
    EXPECT_EQ(window.snapshot(), (StatusSnapshot{"broken", {}, RunOutcome::Failure{"broken"}}));
    EXPECT_EQ(notified, 2);

    // Another board is another record.
    const StatusBoard other = StatusBoard::create(RedrawNotifier());
    EXPECT_EQ(other.snapshot(), StatusSnapshot{});
}

TEST(StatusBoard, SnapshotIsTheReadersOwnCopy) {
    const StatusBoard board = StatusBoard::create(RedrawNotifier());
    // Longer than any short-string buffer, so the text lives on the heap.
    const std::string details(200, 'x');
    board.finish(RunOutcome::Failure{details});
    const StatusSnapshot taken = board.snapshot();
    // 300 characters replace 200, and the finish after it drops the failure details. A snapshot
    // that only pointed into the record would no longer match.
    board.setStatus(std::string(300, 'y'), 0.5f);
    board.finish(RunOutcome::Success{});
    EXPECT_EQ(taken, (StatusSnapshot{details, {}, RunOutcome::Failure{details}}));
}

TEST(StatusBoard, WritesAfterTheWindowDetachedStillChangeTheRecord) {
    int notified = 0;
    RedrawNotifier notifier([&] { ++notified; });
    const StatusBoard board = StatusBoard::create(notifier);
    board.setStatus("Проверяем обновления");
    // Detaching through the test's own notifier must also silence the one the board was created
    // with.
    notifier.detach();
    board.setStatus("Запускаем лаунчер", 0.5f);
    board.finish(RunOutcome::Success{});
    // Only the first of the three writes came before the detach, yet the snapshot below shows the
    // effect of the other two.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(board.snapshot(), (StatusSnapshot{"Запускаем лаунчер", {}, RunOutcome::Success{}}));
}

// The notifier runs after the lock has been released, on the writer's thread,
// and sees the new fields: a notifier that reads the board does not deadlock.
TEST(StatusBoard, NotifierRunsAfterTheWriteWithTheLockReleased) {
    // The mutex guards both vectors, which the callback fills and the test thread reads. Index i
    // in each belongs to write i.
    struct Seen {
        std::mutex mutex;
        std::vector<StatusSnapshot> snapshots;
        std::vector<std::thread::id> threads;
    };
    // All three writes go to the same board, so the success still shows the line the failure left.
    const std::vector<std::pair<Write, StatusSnapshot>> cases = {
        {status("Загружается лаунчер", 0.5f), {"Загружается лаунчер", 0.5f, {}}},
        {failWith("broken\ncause"), {"broken\ncause", {}, RunOutcome::Failure{"broken\ncause"}}},
        {succeed(), {"broken\ncause", {}, RunOutcome::Success{}}},
    };
    // Shared ownership, captured by value, keeps these objects alive for a write still running
    // when a failed assertion ends the test.
    auto seen = std::make_shared<Seen>();
    // The callback needs the board, but the board exists only once create has returned. So the
    // callback holds this empty slot, which is filled before the first write.
    auto board = std::make_shared<std::optional<StatusBoard>>();
    *board = StatusBoard::create(RedrawNotifier([seen, board] {
        // This is the call that would block if the writer still held the board's lock.
        StatusSnapshot snapshot = (*board)->snapshot();
        std::lock_guard lock(seen->mutex);
        seen->snapshots.push_back(std::move(snapshot));
        seen->threads.push_back(std::this_thread::get_id());
    }));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto writerThread = std::make_shared<std::thread::id>();
        const Write write = cases[i].first;
        ASSERT_TRUE(test::completesWithin([board, write, writerThread] {
            *writerThread = std::this_thread::get_id();
            write(**board);
        })) << "the write did not return: the notifier ran under the lock";
        std::lock_guard lock(seen->mutex);
        // Exactly one call per write so far; this also makes the index i below valid.
        ASSERT_EQ(seen->snapshots.size(), i + 1);
        EXPECT_EQ(seen->snapshots[i], cases[i].second);
        EXPECT_EQ(seen->threads[i], *writerThread);
    }
    board->reset();  // breaks the cycle through the notifier
}

}  // namespace
}  // namespace zundel
