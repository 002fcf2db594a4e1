/*
 * Checks the texts built for the status line and the fraction computed from byte counts. Each test
 * is a table of results or inputs compared exactly with what is expected.
 */
#include "board/status_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zundel {
namespace {

// Nothing is trimmed or interpreted: a leading space in the name gives two spaces, an empty name
// leaves the trailing one, and "{name}" keeps its braces.
TEST(StatusLines, PlaceholderGoesInUnchangedAfterOneSpace) {
    const struct {
        std::string line;
        std::string expected;
    } cases[] = {
        {statusLine::checking("files/lib/launcher.jar"), "Проверяем files/lib/launcher.jar"},
        {statusLine::checking("lib\\ext dir\\a b.jar"), "Проверяем lib\\ext dir\\a b.jar"},
        {statusLine::checking(" leading space"), "Проверяем  leading space"},
        {statusLine::checking("файлы/лаунчер.jar"), "Проверяем файлы/лаунчер.jar"},
        {statusLine::checking(""), "Проверяем "},
        {statusLine::removing("launcher.jar.part"), "Удаляется launcher.jar.part"},
        {statusLine::removing("{name}"), "Удаляется {name}"},
        {statusLine::downloading(statusLine::launcherLabel), "Загружается лаунчер"},
        {statusLine::downloading(statusLine::javaRuntimeLabel), "Загружается виртуальная машина Java"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

// A total of 0 gives no fraction, however many bytes are done, while 0 of 100 gives 0.0. The two
// must stay apart.
TEST(StatusLines, DownloadFraction) {
    const struct {
        std::uint64_t done;
        std::uint64_t total;
        std::optional<float> expected;
    } cases[] = {
        {0, 0, std::nullopt},
        {12345, 0, std::nullopt},  // bytes counted although the total is 0
        {0, 100, 0.0f},
        {50, 100, 0.5f},
        {100, 100, 1.0f},
        {150, 100, 1.5f},  // retried bytes counted twice: above 1, unclamped
        {1, 3, 0x1.555556p-2f},
        {UINT64_MAX, UINT64_MAX, 1.0f},
        // Divided in double precision, then rounded once to float: dividing
        // two floats would give a neighbouring value for these.
        {7719516433315, 13891704357898, 0x1.1c83bcp-1f},
        {3289116115967, 5032100832176, 0x1.4ea82ep-1f},
        {2296995003677, 8059412336606, 0x1.23d912p-2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << " / " << c.total);
        // Compared without tolerance, so a result that is off by one float step fails. The
        // hexadecimal literals name the expected values exactly.
        EXPECT_EQ(statusLine::downloadFraction(c.done, c.total), c.expected);
    }
}

}  // namespace
}  // namespace zundel
