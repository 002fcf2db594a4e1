/*
 * Examines paths with stat, or with lstat where a link itself is meant, so that a failed call
 * reads as false or as no value, and leaves creating and listing directories to std::filesystem.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"

namespace zundel::platform {

namespace {
bool statOf(const std::filesystem::path& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }
}  // namespace

bool isDirectory(const std::filesystem::path& path) {
    struct stat info {};
    return statOf(path, info) && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::filesystem::path& path) {
    struct stat info {};
    // Devices, pipes and sockets fail both this test and the one in isDirectory.
    return statOf(path, info) && S_ISREG(info.st_mode);
}

std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& path) {
    struct stat info {};
    if (!statOf(path, info) || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool isPresent(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The standard library's, whose size does not matter here.
std::error_code createDirectories(const std::filesystem::path& path) {
    std::error_code error;
    // The returned bool is dropped: false can also mean that the directory was already there, so
    // only the error tells a failure.
    std::filesystem::create_directories(path, error);
    return error;
}

std::vector<std::filesystem::path> directoryEntries(const std::filesystem::path& directory, std::error_code& error) {
    std::vector<std::filesystem::path> entries;
    std::filesystem::directory_iterator it(directory, error);
    if (error) return entries;
    // A failed increment sets the error and makes the iterator equal to the end.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        entries.push_back(it->path());
    }
    return entries;
}

bool removeEmptyDirectory(const std::filesystem::path& path) { return ::rmdir(path.c_str()) == 0; }

}  // namespace zundel::platform
