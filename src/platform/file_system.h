// What the program asks of the file system besides reading and writing files
// (tree_files.h): what stands at a name, a file's size, directories made,
// listed and removed. std::filesystem's operations do the same, but on Windows
// any one of them links them all, and with them the standard file streams:
// about 200 KiB of the static program. The program uses these; its tests and
// tools may use the standard ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace zundel::platform {

// Whether `path` is a directory, or a link that leads to one. False on any
// error.
bool isDirectory(const std::filesystem::path& path);

// Whether `path` is a file (not a directory), or a link that leads to one.
// False on any error.
bool isRegularFile(const std::filesystem::path& path);

// The size of the file at `path` (a link followed); nothing when it is not a
// file (isRegularFile) or cannot be examined.
std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& path);

// Whether anything stands at `path`: a file, a directory, a link (even one
// that leads nowhere; links are not followed). Any error counts as nothing.
bool isPresent(const std::filesystem::path& path);

// Creates the directory `path` and those of its parents that are missing.
// Nothing to do where a directory (or a link to one) is; the system's error
// where something else stands in the way or a directory cannot be made. A
// directory that another process makes at the same moment is no error.
std::error_code createDirectories(const std::filesystem::path& path);

// The entries of `directory` ("." and ".." left out), each as directory /
// name, in the order the system lists them. When the listing fails, `error`
// says why and the entries listed until then are returned.
std::vector<std::filesystem::path> directoryEntries(const std::filesystem::path& directory, std::error_code& error);

// Removes the empty directory `path` (not a link).
bool removeEmptyDirectory(const std::filesystem::path& path);

// Removes `path` and, when it is a directory, everything in it. Links are
// removed themselves, never followed (tree_files.h: isDirectoryNotLink,
// removeFileOrLink). Goes on past what cannot be removed; returns whether
// nothing stands at `path` afterwards.
bool removeTree(const std::filesystem::path& path);

}  // namespace zundel::platform
