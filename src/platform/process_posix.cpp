// Starting programs on Linux.
//
// A started program must outlive us and must never linger as a zombie of
// ours, even when we run on for a long time and never wait for it. We use a
// double fork: a short-lived middle process forks the real child and exits at
// once; we reap only the middle process, and the child, now an orphan, is
// adopted and reaped by init (or the nearest subreaper). This leaves the
// process-wide SIGCHLD disposition alone, which other code may rely on.
//
// Failures of the last step (exec) are reported back through a pipe that is
// closed on exec: end of file means the program is running; four bytes are the
// errno of a failed fork or exec.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/java_runtime.h"
#include "platform/process.h"

extern char** environ;

namespace zundel::platform {

namespace {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Only async-signal-safe calls from here on: the process that runs this was
// forked from a multi-threaded one.
[[noreturn]] void reportAndExit(int fd, int error) {
    const char* bytes = reinterpret_cast<const char*>(&error);
    std::size_t done = 0;
    while (done < sizeof error) {
        ssize_t n = ::write(fd, bytes + done, sizeof error - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::_exit(127);
}

[[noreturn]] void execChild(int reportFd, char* const* argv, char* const* envp) {
    // The program starts with the default signal dispositions and an empty
    // signal mask, whatever this thread had.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP and reserved ones
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Descriptors of ours that someone opened without O_CLOEXEC stay with us.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(argv[0], argv, envp);
    reportAndExit(reportFd, errno);
}

}  // namespace

std::string_view javaProgramName() { return "java"; }
std::string_view pathListSeparator() { return ":"; }

Environment currentEnvironment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;  // not a variable at all
        environment.push_back({std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))});
    }
    return environment;
}

bool sameVariableName(std::string_view a, std::string_view b) { return a == b; }

std::error_code startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const Environment& environment) {
    // Everything the children need is prepared here; after fork they only
    // make system calls.
    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(arguments.size() + 1);
    argumentTexts.push_back(program.native());
    for (const auto& argument : arguments) argumentTexts.push_back(argument);
    std::vector<std::string> variableTexts;
    variableTexts.reserve(environment.size());
    for (const auto& variable : environment) variableTexts.push_back(variable.name + "=" + variable.value);
    for (const auto& text : argumentTexts)
        if (holdsNul(text)) return std::make_error_code(std::errc::invalid_argument);
    for (const auto& text : variableTexts)
        if (holdsNul(text)) return std::make_error_code(std::errc::invalid_argument);
    std::vector<char*> argv;
    for (auto& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : variableTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {errno, std::system_category()};
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    pid_t middle = ::fork();
    if (middle < 0) return {errno, std::system_category()};
    if (middle == 0) {
        pid_t child = ::fork();
        if (child < 0) reportAndExit(writeEnd.get(), errno);
        if (child == 0) execChild(writeEnd.get(), argv.data(), envp.data());
        ::_exit(0);
    }
    writeEnd.reset();

    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }

    int childError = 0;
    char* bytes = reinterpret_cast<char*>(&childError);
    std::size_t received = 0;
    while (received < sizeof childError) {
        ssize_t n = ::read(readEnd.get(), bytes + received, sizeof childError - received);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
    }
    if (received == sizeof childError) return {childError, std::system_category()};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::make_error_code(std::errc::resource_unavailable_try_again);
    return {};
}

}  // namespace zundel::platform
