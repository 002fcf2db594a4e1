// Starting a program on Linux that outlives us and is never our zombie
// (private to the platform library; the launcher start and the desktop opener
// both use it).
#pragma once

#include <system_error>

namespace zundel::platform {

struct DetachedStartOptions {
    // Standard input, output and error on /dev/null instead of ours.
    bool nullStreams = false;
    // The program leads a session of its own, away from our terminal.
    bool newSession = false;
    // The program's working directory; ours when null.
    const char* workingDirectory = nullptr;
};

// Starts argv[0] (an absolute path; no PATH search) with `argv` and `envp`,
// with the default disposition for every signal, an empty signal mask and no
// descriptor of ours beyond the standard three. Returns once the program is
// running, or the error of the failed start (exec's, for example ENOENT).
//
// The program is the child of a short-lived middle process that ends at
// once; we reap that one, and init (or the nearest subreaper) adopts and
// reaps the program. Neither start copies our address space: the middle
// process shares it while we wait for it, and the program is started with
// posix_spawn, so a start costs the same whatever our memory size, and
// leaves no page of ours to be copied on the next write.
std::error_code startDetachedProgram(char* const argv[], char* const envp[], DetachedStartOptions options);

}  // namespace zundel::platform
