/*
 * Replaces published files by way of a temporary file, and compares files by size and SHA-256.
 * TemporaryFile carries each replacement: create opens a new file beside the target, write fills
 * it, place flushes and renames it, and the destructor removes it if place did not succeed.
 * Descriptor owns the open files, so an early return through ZUNDEL_TRY closes them. Failed system
 * calls leave their reason in errno, which failWithErrno turns into an Error naming the path. The
 * rename itself is flushed by syncDirectory, which is left to the caller.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/try.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "publish/output_files.h"

namespace zundel::publish {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr mode_t kPublicFileMode = 0644;
constexpr mode_t kPublicDirectoryMode = 0755;

std::string osError(int code) { return platform::errorText(std::error_code(code, std::system_category())); }

std::unexpected<Error> failWithErrno(std::string context, int code) {
    return fail(Error(std::move(context)).because(osError(code)));
}

std::string shown(const fs::path& path) { return platform::pathText(path); }

// A file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    // The source is left with -1, so its destructor closes nothing and the descriptor keeps one
    // owner.
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes now and reports whether the close worked (errno otherwise).
    int close() {
        // The number is given up before the result is known: even when the close fails, the
        // destructor must not close it again, since another open may have received the same number
        // meanwhile.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// 0 when all of `bytes` went out, errno otherwise.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than offered, for example 4096 of 10000; the loop then goes
        // on with the other 5904.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Reads up to `size` bytes; -1 with errno on failure.
ssize_t readSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        // A result of 0 is the end of the file, where the callers' loops stop; a short read is
        // not.
        const ssize_t got = ::read(fd, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

[[nodiscard]] Result<Descriptor> openForReading(const fs::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return failWithErrno("reading " + shown(path), errno);
    return fd;
}

// A new file under a temporary name beside its final place. Unless it is moved
// into place, it is removed when it goes.
class TemporaryFile {
public:
    // Handed out by pointer because the object can be neither copied nor moved: its destructor
    // removes the file, so there must be one owner.
    [[nodiscard]] static Result<std::unique_ptr<TemporaryFile>> create(const fs::path& target) {
        // Shared by all threads, so that two files made at once for one target differ in name; the
        // process number and the clock set them apart from those of other processes.
        static std::atomic<unsigned> counter{0};
        const fs::path directory = target.parent_path();
        for (int attempt = 0;; ++attempt) {
            const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
            // Hidden, and never ending in ".part" (the program's own staging suffix).
            // Cut long names short so that the suffix still fits the file system's limit.
            const fs::path name = directory / ("." + target.filename().native().substr(0, 160) + ".tmp-" +
                                               std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                                               std::to_string(stamp % 1000000));
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPublicFileMode);
            if (fd >= 0) return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, name, target));
            // A name already taken is tried again with a new counter and stamp, for at most 101
            // attempts (0 to 100); another error, such as a missing directory, ends the loop at
            // once.
            if (errno != EEXIST || attempt == 100) return failWithErrno("creating a file in " + shown(directory), errno);
        }
    }
    ~TemporaryFile() {
        if (!placed_) {
            fd_.reset();
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] Status write(std::string_view bytes) {
        if (const int error = writeAll(fd_.get(), bytes)) return failWithErrno("writing " + shown(path_), error);
        return {};
    }

    // Flushes, closes and renames onto the target.
    [[nodiscard]] Status place() {
        // The mode does not depend on the umask: the files are served to everyone.
        if (::fchmod(fd_.get(), kPublicFileMode) != 0) return failWithErrno("writing " + shown(path_), errno);
        // The content must be on disk before the rename; otherwise a crash could leave the final
        // name on an empty or partial file.
        if (::fsync(fd_.get()) != 0) return failWithErrno("writing " + shown(path_), errno);
        // Some file systems report a failed write as late as the close, so its result counts too.
        if (const int error = fd_.close()) return failWithErrno("writing " + shown(path_), error);
        if (::rename(path_.c_str(), target_.c_str()) != 0) {
            return failWithErrno("moving " + shown(target_) + " into place", errno);
        }
        // Set after the rename and nowhere else, so a failure at a step above leaves the removal
        // to the destructor.
        placed_ = true;
        return {};
    }

private:
    TemporaryFile(int fd, fs::path path, fs::path target)
        : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}
    Descriptor fd_;
    fs::path path_;
    fs::path target_;
    bool placed_ = false;
};

}  // namespace

// Makes each prefix from the front: for /srv/pub/files it tries /srv, /srv/pub and /srv/pub/files.
// An empty path, the parent of a bare file name, succeeds without doing anything.
Status makeDirectories(const fs::path& directory) {
    fs::path prefix;
    for (const fs::path& part : directory) {
        prefix /= part;
        // The root is not for us to make, and a trailing slash yields an empty last part.
        if (part == prefix.root_path() || part.empty()) continue;
        if (::mkdir(prefix.c_str(), kPublicDirectoryMode) == 0) {
            // The umask may have taken bits from the mode. A directory that was there before keeps
            // the mode it has.
            if (::chmod(prefix.c_str(), kPublicDirectoryMode) != 0) return failWithErrno("creating " + shown(prefix), errno);
            continue;
        }
        const int error = errno;
        struct stat info {};
        // stat follows links, so a link to a directory will do. Something else at that name is
        // reported as "not a directory" rather than "exists".
        if (error == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return failWithErrno("creating " + shown(prefix), error == EEXIST ? ENOTDIR : error);
    }
    return {};
}

Status writeFileAtomically(const fs::path& path, std::string_view bytes) {
    ZUNDEL_TRY(makeDirectories(path.parent_path()));
    auto file = ZUNDEL_TRY(TemporaryFile::create(path));
    ZUNDEL_TRY(file->write(bytes));
    return file->place();
}

Status copyFileAtomically(const fs::path& source, const fs::path& target, const Sha256Digest& digest,
                          std::uint64_t size) {
    // Opened first, so that an unreadable source leaves no new directories behind.
    auto in = ZUNDEL_TRY(openForReading(source));
    ZUNDEL_TRY(makeDirectories(target.parent_path()));
    auto file = ZUNDEL_TRY(TemporaryFile::create(target));
    Sha256 hash;
    std::uint64_t copied = 0;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
    for (;;) {
        const ssize_t got = readSome(in.get(), buffer.get(), kChunk);
        if (got < 0) return failWithErrno("reading " + shown(source), errno);
        if (got == 0) break;
        const std::string_view piece(buffer.get(), static_cast<std::size_t>(got));
        hash.update(piece);
        copied += piece.size();
        ZUNDEL_TRY(file->write(piece));
    }
    // The digest is of the very bytes written to the temporary file, not of a second reading. On a
    // mismatch the return destroys `file`, which removes it.
    if (hash.finish() != digest || copied != size) {
        return fail(shown(source) + " changed while it was being published");
    }
    return file->place();
}

Result<bool> holdsContent(const fs::path& path, const Sha256Digest& digest, std::uint64_t size) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // Nothing there, or something that is not a directory where one belongs
        // (writing the file will say so).
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return failWithErrno("looking at " + shown(path), errno);
    }
    if (S_ISDIR(info.st_mode)) return fail(shown(path) + " is a directory");
    // lstat does not follow links, so a link fails here even when it points at the right bytes.
    // Comparing the size first spares the hashing of a file that cannot match.
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != size) return false;
    auto found = ZUNDEL_TRY(digestOfFile(path));
    return found.digest == digest && found.size == size;
}

Status createPrivateFile(const fs::path& path, std::string_view bytes) {
    // O_EXCL makes success mean that this call created the file, so the cleanup below cannot
    // remove one that was there before.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        if (errno == EEXIST) return fail(shown(path) + " exists already (a key file is never overwritten)");
        return failWithErrno("creating " + shown(path), errno);
    }
    // The steps sit in a lambda so that a failure at any of them reaches the one cleanup below.
    auto written = [&]() -> Status {
        // Exactly 0600 whatever the umask says.
        if (::fchmod(fd.get(), 0600) != 0) return failWithErrno("writing " + shown(path), errno);
        if (const int error = writeAll(fd.get(), bytes)) return failWithErrno("writing " + shown(path), error);
        if (::fsync(fd.get()) != 0) return failWithErrno("writing " + shown(path), errno);
        if (const int error = fd.close()) return failWithErrno("writing " + shown(path), error);
        return {};
    }();
    if (!written) {
        fd.reset();
        ::unlink(path.c_str());
    }
    return written;
}

Status syncDirectory(const fs::path& directory) {
    Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return failWithErrno("flushing " + shown(directory), errno);
    return {};
}

Status removeIfPresent(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failWithErrno("removing " + shown(path), errno);
    return {};
}

Result<FileDigest> digestOfFile(const fs::path& path, const std::function<void(std::uint64_t)>& onBytes) {
    auto in = ZUNDEL_TRY(openForReading(path));
    Sha256 hash;
    FileDigest result;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
    for (;;) {
        const ssize_t got = readSome(in.get(), buffer.get(), kChunk);
        if (got < 0) return failWithErrno("reading " + shown(path), errno);
        if (got == 0) break;
        hash.update(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
        result.size += static_cast<std::uint64_t>(got);
        if (onBytes) onBytes(static_cast<std::uint64_t>(got));
    }
    // An empty file gives size 0 and the SHA-256 of no bytes.
    result.digest = hash.finish();
    return result;
}

}  // namespace zundel::publish
