/*
 * Counts the files and bytes done and prints a line when a count changes and the interval has
 * passed since the last line.
 */
#include "publish/progress.h"

namespace zundel::publish {

// The clock starts here, so work shorter than one interval prints nothing.
Progress::Progress(std::ostream* out, std::string activity, std::size_t totalFiles,
                   std::chrono::milliseconds interval)
    : out_(out),
      activity_(std::move(activity)),
      totalFiles_(totalFiles),
      interval_(interval),
      last_(std::chrono::steady_clock::now()) {}

void Progress::addBytes(std::uint64_t bytes) {
    bytes_ += bytes;
    maybeShow();
}

void Progress::fileDone() {
    ++files_;
    maybeShow();
}

void Progress::maybeShow() {
    if (out_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < interval_) return;
    last_ = now;
    *out_ << activity_ << " " << files_ << "/" << totalFiles_ << " files, " << megabytes(bytes_) << std::endl;
}

// Rounds down: 1,999,999 bytes give "1 MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / 1'000'000) + " MB"; }

}  // namespace zundel::publish
