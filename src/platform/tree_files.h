// File operations of tree synchronisation that the standard library does not
// offer exactly: links that are never followed, writes and moves that report
// the operating system's own error, and the executable permission.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace zundel::platform {

// True for a directory that is not a link. A symbolic link or junction (on
// Windows any reparse point whose tag marks a name surrogate) is not a
// directory here, even when it points to one.
bool isDirectoryNotLink(const std::filesystem::path& path);

// True for a symbolic link (on Windows, a name surrogate as above), whatever
// it points to, even nothing.
bool isLink(const std::filesystem::path& path);

// One entry of a directory listing: its path, and whether it is a directory
// that is not a link, as `isDirectoryNotLink` would say, taken from the
// listing itself wherever the system gives it there (no further query per
// entry on Windows; on Linux only where the file system leaves the type out).
struct ListedItem {
    std::filesystem::path path;
    bool directoryNotLink = false;
};

// The entries of `directory` without "." and "..", in the system's order.
// `error` is set when the directory cannot be opened for listing; a failure
// part-way ends the listing with the entries read so far.
std::vector<ListedItem> listDirectory(const std::filesystem::path& directory, std::error_code& error);

// Deletes a file or a link itself (never what a link points to).
bool removeFileOrLink(const std::filesystem::path& path);

// Renames `from` onto `to`, replacing a file there.
std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the file at `path` could be replaced (renamed over) now: the
// system's error when it could not, nothing when it could or is missing.
// Windows: another program holds it open without letting others delete it,
// as a running program holds its own files. Linux: never an error; an open
// file does not stop a rename onto its name.
std::error_code checkReplaceable(const std::filesystem::path& path);

// Whether an error of checkReplaceable means that another program holds the
// file open (and may let go of it), rather than that the file can never be
// replaced. Never on Linux.
bool isHeldByAnotherProgram(const std::error_code& error);

// Copies the content of `from` to `to`, replacing a file there.
std::error_code copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file the executable permission wherever it can be read (Linux:
// the execute bits of owner, group and others that have the read bit; the
// read bits were set by the umask at creation). Does nothing on Windows.
std::error_code makeExecutable(const std::filesystem::path& path);

// A file opened for writing, created or truncated; closed when it goes.
class OutputFile {
public:
    static std::unique_ptr<OutputFile> create(const std::filesystem::path& path, std::error_code& error);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all of `bytes`.
    std::error_code write(std::string_view bytes);
    // Closes now, reporting a failure to close.
    std::error_code close();

private:
    explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
    bool open_ = true;
};

// A file opened for reading; closed when it goes.
class InputFile {
public:
    static std::unique_ptr<InputFile> open(const std::filesystem::path& path, std::error_code& error);
    // Opens `path` (following links) only when it is a regular file, and sets
    // `size` from the open file: the path is looked up once. Anything else
    // (a directory, a device, a pipe) fails with std::errc::invalid_argument;
    // a pipe is never waited on.
    static std::unique_ptr<InputFile> openRegular(const std::filesystem::path& path, std::uint64_t& size,
                                                  std::error_code& error);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to `size` bytes; 0 at the end of the file.
    std::size_t read(char* buffer, std::size_t size, std::error_code& error);

private:
    explicit InputFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace zundel::platform
