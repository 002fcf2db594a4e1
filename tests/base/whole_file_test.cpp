#include "base/whole_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;

TEST(WholeFile, WritesReplacesAndReadsBackEveryByte) {
    test::TempDir dir;
    const fs::path path = dir.path() / "stored.json";
    std::string binary(200 * 1024, '\0');  // several read buffers, and bytes of every value
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 + i / 256);

    for (const std::string& content : {std::string("first"), binary, std::string()}) {
        ASSERT_TRUE(writeWholeFile(path, content));
        auto read = readWholeFile(path);
        ASSERT_TRUE(read) << read.error().logText();
        EXPECT_EQ(*read, content);
        EXPECT_FALSE(fs::exists(dir.path() / "stored.json.new"));
    }
}

TEST(WholeFile, FailuresCarryTheSystemsErrorAndLeaveNothingBehind) {
    test::TempDir dir;
    auto missing = readWholeFile(dir.path() / "absent");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().messages().empty());

    // The target is a directory: the staged file is written but cannot
    // replace it, and must not be left beside it.
    const fs::path occupied = dir.path() / "occupied";
    fs::create_directories(occupied / "inside");
    auto written = writeWholeFile(occupied, "bytes");
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().messages().empty());
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
    EXPECT_FALSE(fs::exists(dir.path() / "occupied.new"));

    auto noFolder = writeWholeFile(dir.path() / "no" / "such" / "file", "bytes");
    EXPECT_FALSE(noFolder);
}

}  // namespace
}  // namespace zundel
