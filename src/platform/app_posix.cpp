// Linux: ending the process, handing things to the desktop.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/crash_reports.h"
#include "platform/desktop.h"
#include "platform/process_end.h"
#include "platform/window_frame.h"

extern char** environ;

namespace zundel::platform {

namespace {

// Owns one file descriptor; -1 means none. It cannot be copied, since two owners would close the
// same number twice.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Setting fd_ to -1 makes a second call, or the destructor after an early reset, do nothing.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The first executable file called `name` in the directories of PATH.
std::string findOnPath(std::string_view name) {
    // With PATH unset, three usual system directories stand in for it.
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        // Empty entries, as in "/bin::/usr/bin", are skipped and not taken as the current
        // directory.
        if (!dir.empty()) {
            std::string candidate(dir);
            candidate += '/';
            candidate += name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return {};
        dirs.remove_prefix(colon + 1);
    }
}

// Only async-signal-safe calls after fork: we may have other threads.
[[noreturn]] void reportAndExit(int fd, int error) {
    while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Starts `program` with one argument, its standard streams on /dev/null, as
// the grandchild of a short-lived middle process, so that it is never our
// zombie and never waited for. Reports a failed exec.
std::error_code startWithNullStreams(const std::string& program, const std::string& argument) {
    // The argument array is built before the fork, because allocating memory in the child could
    // block on a lock held by another thread.
    std::string programCopy = program;
    std::string argumentCopy = argument;
    char* argv[] = {programCopy.data(), argumentCopy.data(), nullptr};
    int ends[2];
    // Close-on-exec is what signals success: a successful execve closes the last write end, and
    // the parent then reads end of file.
    if (::pipe2(ends, O_CLOEXEC) != 0) return {errno, std::system_category()};
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    pid_t middle = ::fork();
    if (middle < 0) return {errno, std::system_category()};
    if (middle == 0) {
        pid_t child = ::fork();
        if (child < 0) reportAndExit(writeEnd.get(), errno);
        if (child == 0) {
            int null = ::open("/dev/null", O_RDWR);
            if (null < 0) reportAndExit(writeEnd.get(), errno);
            for (int fd = 0; fd < 3; ++fd)
                if (::dup2(null, fd) < 0) reportAndExit(writeEnd.get(), errno);
            // The signal mask survives execve, so signals blocked in our calling thread would stay
            // blocked in the started program.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::setsid();
            ::execve(argv[0], argv, environ);
            reportAndExit(writeEnd.get(), errno);
        }
        ::_exit(0);
    }
    // Our own write end must go before the read below, which would otherwise never see end of
    // file.
    writeEnd.reset();
    int status = 0;
    // Only the middle process is reaped, and it ends at once; its status is not needed because
    // errors come through the pipe.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(readEnd.get(), &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    // A full int is the errno of a failed step, for example 2 (ENOENT) from execve; 0 bytes mean
    // the program started.
    if (n == sizeof childError) return {childError, std::system_category()};
    return {};
}

std::error_code openWithDesktop(const std::string& target) {
    std::string opener = findOnPath("xdg-open");
    if (opener.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    return startWithNullStreams(opener, target);
}

}  // namespace

void exitNow(int status) { ::_exit(status); }

std::error_code openFolder(const std::filesystem::path& folder) { return openWithDesktop(folder.native()); }

std::error_code openUrl(std::string_view url) { return openWithDesktop(std::string(url)); }

void useDarkTitleBar(void*) {}

void reportUnhandledExceptions(void (*)(std::string_view)) {}

}  // namespace zundel::platform
