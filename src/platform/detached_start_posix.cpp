#include "platform/detached_start_posix.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace zundel::platform {

namespace {

// What the middle process is given, and where it leaves the outcome: it
// shares our memory.
struct SpawnRequest {
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const posix_spawn_file_actions_t* actions = nullptr;
    const posix_spawnattr_t* attributes = nullptr;
    int error = 0;
};

// The middle process: starts the program and ends. It runs on a stack of its
// own with every signal blocked, and makes only system calls (posix_spawn
// itself runs the program's side in a process of its own). Not instrumented
// by the address sanitizer, which knows nothing of this stack.
[[gnu::no_sanitize_address]] int middleProcess(void* argument) {
    auto* request = static_cast<SpawnRequest*>(argument);
    pid_t child = 0;
    request->error = ::posix_spawn(&child, request->argv[0], request->actions, request->attributes, request->argv,
                                   request->envp);
    ::_exit(0);
}

// A posix_spawn attribute or file-action object, initialised for its
// lifetime; `error()` is the initialisation's.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() : error_(Init(&value_)) {}
    ~SpawnObject() {
        if (error_ == 0) Destroy(&value_);
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    int error() const { return error_; }
    T* get() { return &value_; }

private:
    T value_{};
    int error_;
};

using SpawnAttributes = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;
using SpawnFileActions =
    SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;

// Blocks every signal in this thread for its lifetime: no handler of ours may
// run in the middle process, which shares our memory.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t previous_{};
};

std::error_code fromErrno(int error) { return {error, std::system_category()}; }

}  // namespace

std::error_code startDetachedProgram(char* const argv[], char* const envp[], DetachedStartOptions options) {
    SpawnAttributes attributes;
    if (attributes.error() != 0) return fromErrno(attributes.error());
    sigset_t all;
    ::sigfillset(&all);
    sigset_t none;
    ::sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.newSession) flags |= POSIX_SPAWN_SETSID;
    if (int error = ::posix_spawnattr_setsigdefault(attributes.get(), &all); error != 0) return fromErrno(error);
    if (int error = ::posix_spawnattr_setsigmask(attributes.get(), &none); error != 0) return fromErrno(error);
    if (int error = ::posix_spawnattr_setflags(attributes.get(), flags); error != 0) return fromErrno(error);

    SpawnFileActions actions;
    if (actions.error() != 0) return fromErrno(actions.error());
    if (options.nullStreams) {
        if (int error = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDWR, 0); error != 0)
            return fromErrno(error);
        for (int fd : {1, 2})
            if (int error = ::posix_spawn_file_actions_adddup2(actions.get(), 0, fd); error != 0)
                return fromErrno(error);
    }
    if (options.workingDirectory != nullptr) {
        if (int error = ::posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory); error != 0)
            return fromErrno(error);
    }
    // Descriptors of ours that someone opened without O_CLOEXEC stay with us.
    if (int error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); error != 0) return fromErrno(error);

    SpawnRequest request;
    request.argv = argv;
    request.envp = envp;
    request.actions = actions.get();
    request.attributes = attributes.get();

    // The middle process's stack; posix_spawn gives the program's side one
    // of its own.
    constexpr std::size_t kStackSize = 256 * 1024;
    std::unique_ptr<unsigned char[]> stack(new unsigned char[kStackSize]);
    auto top = reinterpret_cast<std::uintptr_t>(stack.get() + kStackSize) & ~std::uintptr_t{63};

    pid_t middle;
    {
        AllSignalsBlocked blocked;
        // CLONE_VM: it shares our memory, so nothing is copied; CLONE_VFORK:
        // this thread resumes once the middle process has ended, by which
        // time the program has been started or has failed to start.
        middle = ::clone(&middleProcess, reinterpret_cast<void*>(top), CLONE_VM | CLONE_VFORK | SIGCHLD, &request);
    }
    if (middle < 0) return fromErrno(errno);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (request.error != 0) return fromErrno(request.error);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::make_error_code(std::errc::resource_unavailable_try_again);
    return {};
}

}  // namespace zundel::platform
