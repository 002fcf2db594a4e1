// Progress lines on the error stream while a large tree is hashed or written:
// "hashing 1200/2000 files, 310 MB", at most one line a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <ostream>
#include <string>

namespace zundel::publish {

class Progress {
public:
    // `out` may be null: nothing is written then.
    Progress(std::ostream* out, std::string activity, std::size_t totalFiles,
             std::chrono::milliseconds interval = std::chrono::seconds(1));

    void addBytes(std::uint64_t bytes);
    void fileDone();

    std::size_t files() const { return files_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    void maybeShow();

    std::ostream* out_;
    std::string activity_;
    std::size_t totalFiles_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_;
    std::size_t files_ = 0;
    std::uint64_t bytes_ = 0;
};

// Bytes as whole megabytes (10^6 bytes), "310 MB".
std::string megabytes(std::uint64_t bytes);

}  // namespace zundel::publish
