/*
 * Runs the server as a detached child process and ends it from a later call. start clears away an
 * earlier server, forks, and waits on a pipe until the child reports that it is ready; only then
 * does it write the pid file. stop reads that file, but signals the process only if it runs this
 * same program, so a number since reused by another program is left alone.
 */
#include "daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "http.h"
#include "server.h"

namespace zundel::testserver {

namespace {

namespace fs = std::filesystem;

// Whether process `pid` still runs: it has a status in /proc, and is no
// zombie waiting for its parent.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line looks like "4711 (name) S 1 ...". The name may itself contain ")", so the last one
    // counts, and the state letter stands two places after it. A process that is gone gives an
    // empty line and so false.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::optional<pid_t> recordedServer(const fs::path& directory) {
    std::ifstream in(directory / "pid");
    long pid = 0;
    // Numbers up to 1 are refused: kill takes 0 and negative ones as groups of processes, and 1 is
    // init.
    if (!(in >> pid) || pid <= 1) return std::nullopt;
    // Only a process running this very program counts.
    // (After a rebuild the old binary shows as "... (deleted)".)
    std::error_code error;
    std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    if (error || exe != self || !running(static_cast<pid_t>(pid))) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace

int stop(const fs::path& directory) {
    const auto pid = recordedServer(directory);
    std::error_code ignored;
    fs::remove(directory / "pid", ignored);
    if (!pid) {
        std::printf("no test server running for %s\n", directory.c_str());
        return 0;
    }
    ::kill(*pid, SIGTERM);
    // Waits up to 100 times 100 ms, about 10 seconds. Signal 0 only tests that the process exists,
    // and a zombie still passes that test, hence the call of running.
    for (int i = 0; i < 100; ++i) {
        if (::kill(*pid, 0) != 0 || !running(*pid)) return 0;
        sleepMs(100);
    }
    ::kill(*pid, SIGKILL);
    std::printf("test server %d did not stop in time and was killed\n", static_cast<int>(*pid));
    return 0;
}

int start(const fs::path& directory) {
    fs::create_directories(directory);
    stop(directory);  // a server left behind by an interrupted run
    int ready[2];
    if (::pipe(ready) != 0) {
        std::perror("pipe");
        return 1;
    }
    const fs::path log = directory / "server.log";
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::close(ready[0]);
        ::setsid();
        // Detach from whoever started us (ctest waits for its output pipes).
        const int null = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || out < 0) std::_Exit(1);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != ready[1]) ::close(fd);
        }
        // _Exit does not flush stdio buffers copied from the parent, whose text could otherwise
        // appear twice.
        std::_Exit(serve(directory, ready[1]));
    }
    ::close(ready[1]);
    // The parent's write end is closed by now, so a child that dies early ends the pipe: poll
    // returns, read gives 0, and start fails without waiting the full 60 seconds.
    pollfd wait{ready[0], POLLIN, 0};
    char answer[8] = {};
    const bool started = ::poll(&wait, 1, 60'000) == 1 && ::read(ready[0], answer, sizeof answer) > 0;
    ::close(ready[0]);
    if (!started) {
        std::fprintf(stderr, "test server did not start; its log %s says:\n", log.c_str());
        std::ifstream in(log);
        std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
        ::kill(child, SIGKILL);
        return 1;
    }
    writeFileAtomically(directory / "pid", std::to_string(child) + "\n");
    std::ifstream ports(directory / "ports");
    std::printf("test server %d started in %s\n%s", static_cast<int>(child), directory.c_str(),
                std::string(std::istreambuf_iterator<char>(ports), {}).c_str());
    return 0;
}

}  // namespace zundel::testserver
