#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/directory_lock.h"
#include "platform/unique_fd_posix.h"

namespace zundel::platform {

namespace {

// A descriptor of the directory's lock file holding the lock, or -1.
int lockedDescriptor(const std::filesystem::path& directory, bool wait, std::error_code& error) {
    const std::filesystem::path file = directory / "zundel.lock";
    // O_CLOEXEC: a program we start (the launcher) must not carry the lock on.
    int opened = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A lock file that exists but may not be written to can still be locked.
    if (opened < 0 && (errno == EACCES || errno == EROFS)) opened = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        error = {errno, std::system_category()};
        return -1;
    }
    UniqueFd fd(opened);
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) {
            error.clear();
            return fd.release();
        }
        if (errno == EINTR) continue;
        const int cause = errno;
        if (cause == EWOULDBLOCK) {
            error.clear();
        } else {
            error = {cause, std::system_category()};
        }
        return -1;
    }
}

}  // namespace

std::unique_ptr<DirectoryLock> DirectoryLock::tryTake(const std::filesystem::path& directory,
                                                      std::error_code& error) {
    const int fd = lockedDescriptor(directory, false, error);
    return fd < 0 ? nullptr : std::unique_ptr<DirectoryLock>(new DirectoryLock(fd));
}

std::unique_ptr<DirectoryLock> DirectoryLock::take(const std::filesystem::path& directory, std::error_code& error) {
    const int fd = lockedDescriptor(directory, true, error);
    return fd < 0 ? nullptr : std::unique_ptr<DirectoryLock>(new DirectoryLock(fd));
}

// Closing the only descriptor of the open file releases its lock.
DirectoryLock::~DirectoryLock() { ::close(static_cast<int>(handle_)); }

}  // namespace zundel::platform
