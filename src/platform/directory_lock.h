// A lock that lets one process of the user at a time work in a directory.
//
// The operating system releases it when its holder ends, however it ends
// (closed, killed, crashed): there is never a stale lock to clean up, and no
// program started by the holder keeps it.
//   Windows: a mutex in the session's namespace ("Local\"), named after the
//   directory's full path with letter case ignored. A holder that ends
//   without releasing it leaves it abandoned; the next taker receives it as
//   taken.
//   Linux: an exclusive lock (flock) on the file "zundel.lock" in the
//   directory, created when missing and never removed; its descriptor is
//   closed in started programs.
//
// Threads: a lock is taken and released on one thread. Two threads of one
// process exclude each other as two processes do; a thread must not take a
// lock it already holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

namespace zundel::platform {

class DirectoryLock {
public:
    // Takes the lock when no one holds it. Nothing, with `error` clear, when
    // another holder has it; nothing, with `error` set, when it cannot be
    // taken at all.
    static std::unique_ptr<DirectoryLock> tryTake(const std::filesystem::path& directory, std::error_code& error);
    // Waits for as long as another holder keeps the lock, then takes it.
    // Nothing, with `error` set, when it cannot be taken at all.
    static std::unique_ptr<DirectoryLock> take(const std::filesystem::path& directory, std::error_code& error);

    // Releases the lock.
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    explicit DirectoryLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace zundel::platform
