// A snapshot taken while other threads write belongs to one moment: never a
// new line with an old fraction or an old outcome.
#include "board/status_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board/board_test_util.h"

namespace zundel {
namespace {

// Every line carries a number n; a line with "Загружается" goes with the
// fraction n, a line with "Проверяем" with no fraction. Padded so that the
// texts do not fit a short-string buffer.
const std::string downloadingPrefix = "Загружается виртуальная машина Java, часть ";
const std::string checkingPrefix = "Проверяем runtime/lib/modules/часть-";

std::string downloadingLine(int n) { return downloadingPrefix + std::to_string(n); }
std::string checkingLine(int n) { return checkingPrefix + std::to_string(n); }
std::string detailsText(int n) {
    return "starting the launcher " + std::to_string(n) + "\nno such file or directory";
}

// The number that follows `prefix` at the start of `text`, or -1. With
// `wholeText`, nothing may follow the number.
int numberAfter(std::string_view text, std::string_view prefix, bool wholeText = true) {
    if (!text.starts_with(prefix)) return -1;
    text.remove_prefix(prefix.size());
    int n = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || (wholeText && end != text.data() + text.size())) return -1;
    return n;
}

// Writers post pairs of line and fraction; readers check every snapshot.
TEST(StatusBoardStress, LineAndFractionAlwaysBelongTogether) {
    constexpr int writers = 2;
    constexpr int readers = 2;
    constexpr int writesPerWriter = 20000;
    // Writer w posts n = w * stride + i; stride * writers stays below 2^24, so
    // every n is exact as a 32-bit float.
    constexpr int stride = 1000000;

    std::atomic<int> notified{0};
    const StatusBoard board = StatusBoard::create(RedrawNotifier([&] { ++notified; }));

    std::atomic<int> writersLeft{writers};
    std::vector<std::thread> threads;
    for (int w = 1; w <= writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < writesPerWriter; ++i) {
                const int n = w * stride + i;
                if (i % 3 == 0) {
                    board.setStatus(checkingLine(n));
                } else {
                    board.setStatus(downloadingLine(n), static_cast<float>(n));
                }
            }
            --writersLeft;
        });
    }

    std::atomic<long> checked{0};
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&] {
            std::vector<int> lastSeen(writers + 1, -1);
            long count = 0;
            auto report = [&](const std::string& what, const StatusSnapshot& s) {
                std::lock_guard lock(failuresMutex);
                if (failures.size() < 10) {
                    failures.push_back(what + ": \"" + s.statusLine + "\" progress " +
                                       (s.progress ? std::to_string(*s.progress) : "none"));
                }
            };
            bool last = false;
            while (!last) {
                last = writersLeft == 0;  // one more round after the writers ended
                const StatusSnapshot s = board.snapshot();
                ++count;
                if (s.outcome) report("an outcome nobody posted", s);
                if (s.statusLine.empty() && !s.progress) continue;  // nothing written yet
                int n = numberAfter(s.statusLine, downloadingPrefix);
                if (n >= 0) {
                    if (!s.progress || *s.progress != static_cast<float>(n)) {
                        report("download line with another fraction", s);
                        continue;
                    }
                } else {
                    n = numberAfter(s.statusLine, checkingPrefix);
                    if (n < 0) {
                        report("a line nobody posted", s);
                        continue;
                    }
                    if (s.progress) {
                        report("checking line with a fraction", s);
                        continue;
                    }
                }
                const int w = n / stride;
                if (w < 1 || w > writers || n % stride >= writesPerWriter) {
                    report("a number nobody posted", s);
                    continue;
                }
                if (n < lastSeen[w]) report("went back in time", s);
                lastSeen[w] = n;
            }
            checked += count;
        });
    }
    for (auto& thread : threads) thread.join();

    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_GT(checked.load(), 0);
    EXPECT_EQ(notified.load(), writers * writesPerWriter);
    // Every writer's last write is visible as its own pair at the end.
    const StatusSnapshot end = board.snapshot();
    const int n = end.progress ? numberAfter(end.statusLine, downloadingPrefix)
                               : numberAfter(end.statusLine, checkingPrefix);
    EXPECT_EQ(n % stride, writesPerWriter - 1);
}

// One writer alternates lines with fractions and failures; a reader and the
// notifier itself (which reads the board right after each write) check that
// line, fraction and outcome come from the same moment.
TEST(StatusBoardStress, OutcomeLineAndFractionAlwaysBelongTogether) {
    constexpr int rounds = 20000;

    std::mutex failuresMutex;
    std::vector<std::string> failures;
    auto report = [&](const std::string& what, const StatusSnapshot& s) {
        std::lock_guard lock(failuresMutex);
        if (failures.size() < 10) failures.push_back(what + ": \"" + s.statusLine + "\"");
    };

    // The round a snapshot belongs to, or -1 after reporting it. In round n
    // the writer posts line n with fraction n (the outcome is still failure
    // n - 1, or absent in round 1), then failure n.
    auto roundOf = [&](const StatusSnapshot& s) -> int {
        if (s == StatusSnapshot{}) return 0;
        if (s.progress) {
            const int n = numberAfter(s.statusLine, downloadingPrefix);
            if (n < 1 || *s.progress != static_cast<float>(n)) {
                report("line and fraction from different writes", s);
                return -1;
            }
            const bool outcomeFits = n == 1 ? !s.outcome.has_value()
                                            : s.outcome == RunOutcome(RunOutcome::Failure{detailsText(n - 1)});
            if (!outcomeFits) {
                report("line and outcome from different writes", s);
                return -1;
            }
            return 2 * n - 1;
        }
        const int n = numberAfter(s.statusLine, "starting the launcher ", false);
        if (n < 1 || s.statusLine != detailsText(n) ||
            s.outcome != RunOutcome(RunOutcome::Failure{detailsText(n)})) {
            report("failure details and line from different writes", s);
            return -1;
        }
        return 2 * n;
    };
    auto board = std::make_shared<std::optional<StatusBoard>>();
    std::atomic<int> notifications{0};
    *board = StatusBoard::create(RedrawNotifier([&, board] {
        ++notifications;
        // Right after a write by the only writer, the snapshot is that write.
        const int step = roundOf((*board)->snapshot());
        if (step >= 0 && step != notifications) report("the notifier did not see its own write", {});
    }));

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int n = 1; n <= rounds; ++n) {
            (*board)->setStatus(downloadingLine(n), static_cast<float>(n));
            (*board)->finish(RunOutcome::Failure{detailsText(n)});
        }
        done = true;
    });
    long checked = 0;
    std::thread reader([&] {
        int last = 0;
        bool finalRound = false;
        while (!finalRound) {
            finalRound = done;
            const int step = roundOf((*board)->snapshot());
            ++checked;
            if (step < 0) continue;
            if (step < last) report("went back in time", {});
            last = step;
        }
        if (last != 2 * rounds) report("the last write is not visible", {});
    });
    writer.join();
    reader.join();
    board->reset();

    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_GT(checked, 0);
    EXPECT_EQ(notifications.load(), 2 * rounds);
}

}  // namespace
}  // namespace zundel
