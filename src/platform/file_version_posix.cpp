// Linux: the file version from an executable's version section, read with
// positioned reads and never loaded.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/elf_file_version.h"
#include "platform/file_version.h"
#include "platform/unique_fd_posix.h"

namespace zundel::platform {

namespace {

// One pread may deliver less than asked, so the loop goes on behind what arrived: if 40 of 64
// bytes come, the next call asks for 24 at offset + 40.
bool preadAll(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        // off_t is signed, so a larger offset would not survive the cast below.
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
        ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file: a range that reaches past it fails as a whole, though the
        // buffer may be partly filled.
        if (n <= 0) return false;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FileVersion readFileVersion(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return {};
    auto version = fileVersionFromElf([&fd](std::uint64_t offset, void* buffer, std::size_t size) {
        return preadAll(fd.get(), offset, buffer, size);
    });
    return version.value_or(FileVersion{});
}

}  // namespace zundel::platform
