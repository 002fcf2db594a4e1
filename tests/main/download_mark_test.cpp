// The download mark: which stream holds it, and taking it off a copy.
#include "platform/download_mark.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;

// The expected stream is the file's own path with ":Zone.Identifier" added to the last component,
// so both extensions of "Quorvane.exe.new" stay and a directory with a space goes through
// unquoted.
TEST(DownloadMarkTest, TheMarkIsTheFilesZoneIdentifierStream) {
    const struct {
        fs::path file;
        fs::path stream;
    } cases[] = {
        {fs::path("Quorvane.exe.new"), fs::path("Quorvane.exe.new:Zone.Identifier")},
        {fs::path("dir with space") / "Quorvane.exe.new", fs::path("dir with space") / "Quorvane.exe.new:Zone.Identifier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        EXPECT_EQ(platform::downloadMarkStream(c.file), c.stream);
    }
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DownloadMarkTest, AFileWithoutAMarkOrNoFileAtAllIsNotAnError) {
    test::TempDir dir;
    const fs::path file = dir.path() / "Quorvane.exe.new";
    {
        // The temporary stream closes at the end of this statement, so the bytes are written and
        // no handle is open when the removal runs.
        std::ofstream(file, std::ios::binary) << "program";
    }
    EXPECT_FALSE(platform::removeDownloadMark(file));
    EXPECT_EQ(contents(file), "program") << "the file itself stays as it was";
    // Exactly one entry may remain: where a colon is an ordinary character in names, a stray file
    // called after the stream would show up here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(platform::removeDownloadMark(dir.path() / "absent.exe"));
}

}  // namespace
}  // namespace zundel
