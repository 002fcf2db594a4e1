/*
 * Carries out file operations mostly through direct POSIX calls and hands failures back as error
 * codes built from errno, or as plain false where the result is a bool. The two file classes each
 * own one descriptor: a static function opens it and returns the object, or null with the error
 * set, and the destructor closes it. Reads and writes interrupted by a signal are repeated, so
 * callers do not see EINTR from them.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tree_files.h"

namespace zundel::platform {

namespace {
// Later library calls may overwrite errno, so this has to run right after the call that failed.
std::error_code lastError() { return {errno, std::system_category()}; }
}  // namespace

bool isDirectoryNotLink(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isLink(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::vector<ListedItem> listDirectory(const std::filesystem::path& directory, std::error_code& error) {
    std::vector<ListedItem> items;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), &::closedir);
    if (!listing) {
        error = lastError();
        return items;
    }
    error.clear();
    while (const dirent* entry = ::readdir(listing.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        std::filesystem::path path = directory / entry->d_name;
        // d_type describes the entry itself, so a link to a directory gives DT_LNK and thus false;
        // only DT_UNKNOWN costs an lstat.
        const bool directoryNotLink =
            entry->d_type == DT_UNKNOWN ? isDirectoryNotLink(path) : entry->d_type == DT_DIR;
        items.push_back({std::move(path), directoryNotLink});
    }
    return items;
}

bool removeFileOrLink(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A rename across file systems fails with EXDEV instead of falling back to a copy, so both
    // paths must lie on the same one.
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastError();
}

std::error_code checkReplaceable(const std::filesystem::path&) { return {}; }

bool isHeldByAnotherProgram(const std::error_code&) { return false; }

std::error_code copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    return error;
}

std::error_code makeExecutable(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return lastError();
    mode_t mode = info.st_mode & 07777;
    // Each execute bit follows its read bit: 0644 becomes 0755, and 0640 becomes 0750.
    if (mode & S_IRUSR) mode |= S_IXUSR;
    if (mode & S_IRGRP) mode |= S_IXGRP;
    if (mode & S_IROTH) mode |= S_IXOTH;
    // With nothing to add, chmod is skipped; it could fail for a file that belongs to another
    // user.
    if (mode == (info.st_mode & 07777)) return {};
    return ::chmod(path.c_str(), mode) == 0 ? std::error_code() : lastError();
}

std::unique_ptr<OutputFile> OutputFile::create(const std::filesystem::path& path, std::error_code& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = lastError();
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<OutputFile>(new OutputFile(fd));
}

OutputFile::~OutputFile() {
    if (open_) ::close(static_cast<int>(handle_));
}

std::error_code OutputFile::write(std::string_view bytes) {
    // A single call may take fewer bytes than asked, so the loop goes on with the rest: 60 of 100
    // written leaves 40.
    while (!bytes.empty()) {
        ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code OutputFile::close() {
    if (!open_) return {};
    // Cleared before the call so that the destructor does not repeat even a failed close, when the
    // number may already belong to another open file.
    open_ = false;
    return ::close(static_cast<int>(handle_)) == 0 ? std::error_code() : lastError();
}

std::unique_ptr<InputFile> InputFile::open(const std::filesystem::path& path, std::error_code& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<InputFile>(new InputFile(fd));
}

std::unique_ptr<InputFile> InputFile::openRegular(const std::filesystem::path& path, std::uint64_t& size,
                                                  std::error_code& error) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = lastError();
        return nullptr;
    }
    // Owned from here on, so each early return below also closes the descriptor.
    std::unique_ptr<InputFile> file(new InputFile(fd));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = lastError();
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    // Reads of a regular file never wait anyway; the flag goes for clarity.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    error.clear();
    size = static_cast<std::uint64_t>(info.st_size);
    return file;
}

InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

std::size_t InputFile::read(char* buffer, std::size_t size, std::error_code& error) {
    for (;;) {
        ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
        if (got >= 0) {
            error.clear();
            // May be less than `size` before the end of the file, so a caller that needs more has
            // to call again until it gets 0.
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            error = lastError();
            return 0;
        }
    }
}

}  // namespace zundel::platform
