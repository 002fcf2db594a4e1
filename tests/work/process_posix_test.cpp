// Linux: a started program is nobody's zombie, and start failures come back
// as the system's errors.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

TEST(StartDetached, TheProgramGetsDefaultSignalsAndNoDescriptorOfOurs) {
    // What this process has and the program must not: an ignored signal (an
    // ignored disposition survives exec), a blocked one, and a descriptor
    // opened without O_CLOEXEC.
    TempDir dir;
    const fs::path report = dir.path() / "report";
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);
    sigset_t blocked, before;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);

    const std::string script = "{ grep -E '^Sig(Blk|Ign):' /proc/self/status; echo fds: $(ls /proc/self/fd); } "
                               "> \"$1.part\"; mv \"$1.part\" \"$1\"";
    std::error_code error = platform::startDetached("/bin/sh", {"-c", script, "sh", report.native()}, {});
    ::close(stray);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_FALSE(error) << error.message();

    for (int i = 0; i < 500 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(report));
    const std::string text = test::readFile(report);
    auto field = [&](std::string_view name) {
        const std::size_t at = text.find(name);
        if (at == std::string::npos) return std::string();
        return text.substr(at + name.size(), text.find('\n', at) - at - name.size());
    };
    EXPECT_EQ(field("SigBlk:\t"), "0000000000000000") << text;
    // Signals 32 and 33 belong to the C library, whose posix_spawn leaves
    // them ignored in the program it starts; every signal a program can be
    // sent by others is at its default.
    const unsigned long long ignored = std::stoull(field("SigIgn:\t"), nullptr, 16);
    EXPECT_EQ(ignored & ~((1ULL << 31) | (1ULL << 32)), 0u) << text;
    // The shell's own three, and the one that ls reads the directory with.
    EXPECT_EQ(field("fds: "), "0 1 2 3") << text;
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
