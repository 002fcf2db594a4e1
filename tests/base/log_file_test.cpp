/*
 * Checks the timestamp text, the banner and the layout of a log entry as plain strings, then what
 * LogFile::append does to a real file. The file tests share a fixture that hands a temporary
 * directory to a scoped profile. They append through the static method and read the result back
 * from the path where the log should appear. Expected lines carry the build's version text,
 * escaped wherever it becomes part of a regular expression.
 */
#include "base/log_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "base/build_settings.h"
#include "base/locations.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;

const std::string kVersion(settings::kVersionText);

// The version text as a regular expression matches it.
std::string versionPattern() {
    std::string pattern;
    for (char c : kVersion) {
        // The searched set holds the backslash as well, so a version such as 1.2 becomes 1\.2 and
        // its dot matches only a dot.
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

struct TimestampCase {
    std::int64_t seconds;
    const char* text;
};

// The instants sit on the edges of the calendar. For example, 68169600 is 789 whole days: 730 for
// 1970 and 1971, 31 for January and 28 more, which lands on February 29, 1972.
TEST(Timestamp, KnownInstants) {
    const TimestampCase cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {-1, "1970-01-01 00:00:00 UTC"},                     // before the epoch: clamped
        {-86400LL * 365 * 300, "1970-01-01 00:00:00 UTC"},   // far before
        {59, "1970-01-01 00:00:59 UTC"},
        {86399, "1970-01-01 23:59:59 UTC"},
        {68169600, "1972-02-29 00:00:00 UTC"},               // first leap day after the epoch
        {951782400, "2000-02-29 00:00:00 UTC"},              // divisible by 400: leap
        {951868800, "2000-03-01 00:00:00 UTC"},
        {1709164800, "2024-02-29 00:00:00 UTC"},
        {1740787625, "2025-03-01 00:07:05 UTC"},
        {4107456000, "2100-02-28 00:00:00 UTC"},             // 2100 is not a leap year
        {4107542400, "2100-03-01 00:00:00 UTC"},
        {253402300799, "9999-12-31 23:59:59 UTC"},
        {253402300800, "10000-01-01 00:00:00 UTC"},          // the year grows past four digits
    };
    for (const auto& c : cases) EXPECT_EQ(formatTimestampUtc(c.seconds), c.text) << c.seconds;
}

TEST(Timestamp, AgreesWithTheCalendarOverRandomInstants) {
    using namespace std::chrono;
    // The fixed seed gives the same instants on every run, so a failure can be repeated.
    std::mt19937_64 random(20261215);
    std::uniform_int_distribution<std::int64_t> seconds(0, 253402300799);  // through 9999-12-31
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t s = seconds(random);
        const sys_seconds instant{std::chrono::seconds(s)};
        // Flooring to whole days leaves a time of day from 0 to 86399 seconds. For 1740787625 that
        // is day 20148 and 425 seconds over, hence 00:07:05.
        const auto day = floor<days>(instant);
        const year_month_day date(day);
        const hh_mm_ss<std::chrono::seconds> time(instant - day);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%04d-%02u-%02u %02d:%02d:%02d UTC", int(date.year()),
                      unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                      int(time.minutes().count()), int(time.seconds().count()));
        // ASSERT ends the test at the first mismatch instead of reporting up to 20000 of them.
        ASSERT_EQ(formatTimestampUtc(s), expected) << s;
    }
}

TEST(Timestamp, CurrentTimeHasTheFormat) {
    EXPECT_TRUE(std::regex_match(timestampUtc(), std::regex(R"(\d{4,}-\d\d-\d\d \d\d:\d\d:\d\d UTC)")));
}

TEST(Banner, Text) { EXPECT_EQ(bannerLine(), "tolvar zundel version " + kVersion + "\n"); }

TEST(LogFile, EntryFormat) {
    // The time is passed in as text, so the whole line can be compared exactly, with its brackets,
    // single blanks and closing line feed.
    EXPECT_EQ(LogFile::formatEntry("2025-03-01 09:07:05 UTC", "the window did not open: no display"),
              "[2025-03-01 09:07:05 UTC] " + kVersion + " the window did not open: no display\n");
    // Messages are written unchanged, line feeds included.
    EXPECT_EQ(LogFile::formatEntry("T", "panic: a.cpp:1:2\nboom"), "[T] " + kVersion + " panic: a.cpp:1:2\nboom\n");
}

class LogFileTest : public ::testing::Test {
protected:
    // Must stay the first member: the two below are initialised from its path, and being destroyed
    // in reverse order they go before it does.
    test::TempDir dir;
    test::ScopedProfile profile{dir.path()};
    fs::path logPath = dir.path() / ".tolvar/common/zundel.log";
};

TEST_F(LogFileTest, AppendsAfterEarlierEntriesAndCreatesWhatIsMissing) {
    ASSERT_FALSE(fs::exists(dir.path() / ".tolvar"));
    LogFile::append("first failure");
    LogFile::append("second failure");
    const std::string content = test::readFile(logPath);
    // regex_match has to cover the whole content, so a third line, a swapped order or stray bytes
    // would fail too.
    EXPECT_TRUE(std::regex_match(content, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\] )" + versionPattern() + R"( first failure\n)"
                                                     R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\] )" + versionPattern() + R"( second failure\n)")))
        << content;
}

TEST_F(LogFileTest, RemovedDirectoryIsRecreated) {
    LogFile::append("before");
    // Takes away the file and its parent directories between two calls, so the second append
    // cannot rely on a directory made by the first.
    fs::remove_all(dir.path() / ".tolvar");
    LogFile::append("after");
    const std::string content = test::readFile(logPath);
    EXPECT_EQ(content.find("before"), std::string::npos);
    EXPECT_NE(content.find(kVersion + " after\n"), std::string::npos);
}

TEST_F(LogFileTest, UnopenableLogIsSkippedSilently) {
    // A directory where the log file belongs cannot be opened for appending.
    fs::create_directories(logPath);
    LogFile::append("goes nowhere");
    // The directory must be neither replaced by a file nor given one inside.
    EXPECT_TRUE(fs::is_directory(logPath));
    EXPECT_TRUE(fs::is_empty(logPath));
}

TEST_F(LogFileTest, NoProfileWritesNothing) {
    test::ScopedEnv appData("APPDATA", std::nullopt);
    test::ScopedEnv home("HOME", std::nullopt);
    test::ScopedEnv userProfile("USERPROFILE", std::nullopt);
    LogFile::append("nowhere to go");  // must simply return
    EXPECT_FALSE(fs::exists(dir.path() / ".tolvar"));
}

TEST_F(LogFileTest, ConcurrentWritersNeverInterleaveInsideALine) {
    constexpr int kThreads = 8;
    constexpr int kEntries = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number t is captured by value because the loop goes on changing it while the thread
        // runs. It also picks the thread's filler letter: writer 3 writes d.
        threads.emplace_back([t] {
            // Long lines make a torn write far more likely to show.
            const std::string filler(2000, static_cast<char>('a' + t));
            for (int i = 0; i < kEntries; ++i)
                LogFile::append("writer " + std::to_string(t) + " entry " + std::to_string(i) + " " + filler);
        });
    }
    // All writers must have ended before the file is read, or entries would be missing from the
    // count.
    for (auto& thread : threads) thread.join();

    std::istringstream lines(test::readFile(logPath));
    // Group 3 takes one filler letter and \3{1999} demands the same letter 1999 more times, which
    // makes the full 2000. The writer is matched as a single digit, so kThreads must not exceed
    // 10, and [a-h] covers exactly eight writers.
    const std::regex shape(R"(\[[^\]]+ UTC\] )" + versionPattern() + R"( writer (\d) entry (\d+) ([a-h])\3{1999})");
    std::set<std::pair<int, int>> seen;
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << "torn line " << count << ": " << line.substr(0, 80);
        const int writer = std::stoi(match[1]);
        // A line whose filler is uniform but belongs to another writer is caught here.
        EXPECT_EQ(match[3].str()[0], 'a' + writer);
        seen.insert({writer, std::stoi(match[2])});
        ++count;
    }
    EXPECT_EQ(count, kThreads * kEntries);
    // With 1200 lines in all and 1200 distinct pairs of writer and entry, no entry was lost and
    // none was written twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEntries));
}

}  // namespace
}  // namespace zundel
