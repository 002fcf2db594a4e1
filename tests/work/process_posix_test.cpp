// Linux: a started program is nobody's zombie, and start failures come back
// as the system's errors.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/process.h"
#include "support/test_support.h"
#include "work/stub_record.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(StartDetached, TheProgramIsNotOurChildAndLeavesNoZombie) {
    TempDir dir;
    fs::path java = test::installStubJava(dir.path() / "jdk");
    for (int round = 0; round < 5; ++round) {
        fs::remove(test::stubRecordPath(java));
        std::error_code error = platform::startDetached(java, {"round", std::to_string(round)}, {{"K", "v"}});
        ASSERT_FALSE(error) << error.message();
        auto record = test::awaitStubRecord(test::stubRecordPath(java));
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->all("arg"), (std::vector<std::string>{"round", std::to_string(round)}));
        EXPECT_EQ(record->all("env"), std::vector<std::string>{"K=v"});
        EXPECT_NE(record->first("ppid"), std::to_string(::getpid()));
    }
    // Nothing of ours is left to reap: neither the programs nor the
    // intermediate processes.
    int status = 0;
    errno = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StartDetached, StartFailuresAreTheSystemsErrors) {
    TempDir dir;
    test::writeFile(dir.path() / "not-executable", "#!/bin/sh\n");
    fs::permissions(dir.path() / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        fs::path program;
        std::vector<std::string> arguments;
        platform::Environment environment;
        std::error_code expected;
    } cases[] = {
        {dir.path() / "absent", {}, {}, {ENOENT, std::system_category()}},
        {dir.path() / "not-executable", {}, {}, {EACCES, std::system_category()}},
        {dir.path(), {}, {}, {EACCES, std::system_category()}},
        {"/bin/true", {std::string("a\0b", 3)}, {}, std::make_error_code(std::errc::invalid_argument)},
        {"/bin/true", {}, {{"K", std::string("a\0b", 3)}}, std::make_error_code(std::errc::invalid_argument)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::startDetached(c.program, c.arguments, c.environment), c.expected) << c.program;
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

}  // namespace
}  // namespace zundel
