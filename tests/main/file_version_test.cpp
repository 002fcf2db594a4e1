// The file version that the build puts into each executable, read back from
// the files by readFileVersion (both editions).
#include <gtest/gtest.h>

#include "base/build_settings.h"
#include "main/settle.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;

FileVersion v(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) { return {{a, b, c, d}}; }

const FileVersion kBuildVersion{{settings::kFileVersion[0], settings::kFileVersion[1], settings::kFileVersion[2],
                                  settings::kFileVersion[3]}};

TEST(ReadFileVersion, TheProgramCarriesTheBuildSetting) {
    EXPECT_EQ(readFileVersion(platform::pathFromUtf8(ZUNDEL_APP_PATH)), kBuildVersion);
}

TEST(ReadFileVersion, ProbesCarryTheirOwnVersions) {
    EXPECT_EQ(readFileVersion(platform::pathFromUtf8(ZUNDEL_PROBE_OLD)), v(1, 2, 0, 36));
    EXPECT_EQ(readFileVersion(platform::pathFromUtf8(ZUNDEL_PROBE_SAME)), kBuildVersion);
    EXPECT_EQ(readFileVersion(platform::pathFromUtf8(ZUNDEL_PROBE_NEW)), v(1, 10, 0, 0));
    EXPECT_EQ(readFileVersion(platform::pathFromUtf8(ZUNDEL_PROBE_NONE)), v(0, 0, 0, 0));
}

TEST(ReadFileVersion, FilesWithoutAVersionGiveZeros) {
    test::TempDir dir;
    EXPECT_EQ(readFileVersion(dir.path() / "missing.exe"), v(0, 0, 0, 0));
    EXPECT_EQ(readFileVersion(dir.path()), v(0, 0, 0, 0));  // a directory
    test::writeFile(dir.path() / "empty.exe", "");
    EXPECT_EQ(readFileVersion(dir.path() / "empty.exe"), v(0, 0, 0, 0));
    test::writeFile(dir.path() / "text.exe", "MZ not really a program zundel-version");
    EXPECT_EQ(readFileVersion(dir.path() / "text.exe"), v(0, 0, 0, 0));
    // The first part of a real program, cut off before its tables.
    std::string program = test::readFile(platform::pathFromUtf8(ZUNDEL_PROBE_NEW));
    ASSERT_GT(program.size(), 4096u);
    test::writeFile(dir.path() / "cut.exe", std::string_view(program).substr(0, 4096));
    EXPECT_EQ(readFileVersion(dir.path() / "cut.exe"), v(0, 0, 0, 0));
    // The whole program copied elsewhere keeps its version.
    test::writeFile(dir.path() / "copy.exe", program);
    EXPECT_EQ(readFileVersion(dir.path() / "copy.exe"), v(1, 10, 0, 0));
}

}  // namespace
}  // namespace zundel
