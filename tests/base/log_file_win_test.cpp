// How the log behaves next to other openers of the file, as Windows arbitrates them.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/build_settings.h"
#include "base/log_file.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;

class LogFileSharingTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(logPath.parent_path());
        test::writeFile(logPath, "earlier entry\n");
    }
    HANDLE openOther(DWORD access, DWORD share) {
        return CreateFileW(logPath.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    test::TempDir dir;
    test::ScopedProfile profile{dir.path()};
    fs::path logPath = dir.path() / ".tolvar/common/zundel.log";
};

TEST_F(LogFileSharingTest, AppendsWhileAnEditorHoldsTheFile) {
    HANDLE editor = openOther(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(editor, INVALID_HANDLE_VALUE);
    LogFile::append("while open elsewhere");
    CloseHandle(editor);
    const std::string content = test::readFile(logPath);
    EXPECT_EQ(content.rfind("earlier entry\n[", 0), 0u) << content;
    EXPECT_NE(content.find("] " + std::string(settings::kVersionText) + " while open elsewhere\n"), std::string::npos) << content;
}

TEST_F(LogFileSharingTest, LockedFileIsSkippedSilently) {
    HANDLE locker = openOther(GENERIC_READ, 0);  // shares nothing
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    LogFile::append("cannot get in");
    CloseHandle(locker);
    EXPECT_EQ(test::readFile(logPath), "earlier entry\n");
}

TEST_F(LogFileSharingTest, ReadOnlyFileIsSkippedSilently) {
    ASSERT_TRUE(SetFileAttributesW(logPath.c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine run by root maps the attribute to Unix permissions, which root
    // ignores; there the attribute protects nothing and the case cannot be shown.
    HANDLE probe = openOther(FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        SetFileAttributesW(logPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "the read-only attribute is not enforced here";
    }
    LogFile::append("read-only");
    SetFileAttributesW(logPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::readFile(logPath), "earlier entry\n");
}

}  // namespace
}  // namespace zundel
