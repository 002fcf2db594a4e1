// The mark that a download leaves on a file, and taking it off a copy.
//
// Windows: browsers and mail programs record where a file came from in its
// alternate data stream "Zone.Identifier" (the mark of the web), and
// CopyFileW copies that stream with the file. A program that carries it gets
// the system's "publisher could not be verified" prompt or SmartScreen's
// check at its starts. Linux: no download mark travels with a copy.
#pragma once

#include <filesystem>
#include <system_error>

namespace zundel::platform {

// The stream that holds the mark of `file`: its path followed by
// ":Zone.Identifier".
inline std::filesystem::path downloadMarkStream(const std::filesystem::path& file) {
    std::filesystem::path stream = file;
    stream += ":Zone.Identifier";
    return stream;
}

// Takes the mark off `file` by deleting its mark stream. A file without one,
// or on a file system without streams, is not an error. Nothing on Linux.
std::error_code removeDownloadMark(const std::filesystem::path& file);

}  // namespace zundel::platform
