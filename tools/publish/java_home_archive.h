// A Java home as vendors ship it: a .tar.gz (.tgz) or .zip archive whose one
// top directory is the Java home. It is unpacked into a private scratch
// directory, entry by entry, with every name and link checked first, so that
// nothing of it is written or points outside that directory; executable bits
// come from the archive.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "base/error.h"

namespace zundel::publish {

// `path` names a file whose name ends in .tar.gz, .tgz or .zip.
bool isJavaHomeArchive(const std::filesystem::path& path);

// An unpacked archive; the scratch directory goes with it.
class UnpackedJavaHome {
public:
    UnpackedJavaHome(std::filesystem::path scratch, std::string top) : scratch_(std::move(scratch)), top_(std::move(top)) {}
    ~UnpackedJavaHome();
    UnpackedJavaHome(UnpackedJavaHome&& other) noexcept;
    UnpackedJavaHome(const UnpackedJavaHome&) = delete;
    UnpackedJavaHome& operator=(const UnpackedJavaHome&) = delete;
    UnpackedJavaHome& operator=(UnpackedJavaHome&&) = delete;

    // The archive's top directory, unpacked.
    std::filesystem::path javaHome() const { return scratch_ / top_; }
    // Its name in the archive.
    const std::string& top() const { return top_; }
    // Gives up the scratch directory, which is then the caller's to remove.
    std::filesystem::path release() { return std::exchange(scratch_, {}); }

private:
    std::filesystem::path scratch_;
    std::string top_;
};

// Unpacks `archive`. Refuses, naming the entry, an entry outside the one top
// directory, an absolute name, a ".." component, a link that leads out of the
// top directory or lies above another entry, an entry that appears twice, and
// anything that is not a file, a directory or a link.
[[nodiscard]] Result<UnpackedJavaHome> unpackJavaHome(const std::filesystem::path& archive);

}  // namespace zundel::publish
