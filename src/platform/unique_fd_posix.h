// A POSIX file descriptor owned by one object and closed when it goes
// (private to the platform library).
#pragma once

#include <unistd.h>

namespace zundel::platform {

class UniqueFd {
public:
    // Takes `fd`; a negative value holds nothing.
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    // Hands the descriptor over to the caller, who closes it from now on.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace zundel::platform
