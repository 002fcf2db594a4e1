// How the publisher writes: every file of a distribution goes to a temporary
// name in its own directory, is flushed to disk and then renamed into place, so
// that a reader sees either the old file or the whole new one. Files and the
// directories made for them are world-readable (a web server serves them), key
// files are private.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "digest/sha256.h"

namespace zundel::publish {

// Creates `directory` and its missing ancestors (mode 0755).
[[nodiscard]] Status makeDirectories(const std::filesystem::path& directory);

// Replaces `path` with `bytes` (mode 0644), creating its directory.
[[nodiscard]] Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Replaces `target` with the content of `source` (mode 0644), creating its
// directory. Fails when the content read does not have `digest` and `size`
// (the source changed since it was hashed); the target is then left alone.
[[nodiscard]] Status copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                                        const Sha256Digest& digest, std::uint64_t size);

// Whether a regular file (not a link) holding exactly that content stands at
// `path`. A directory there is an error: nothing may replace it.
[[nodiscard]] Result<bool> holdsContent(const std::filesystem::path& path, const Sha256Digest& digest,
                                        std::uint64_t size);

// Creates `path`, which must not exist yet (not even as a dangling link), with
// mode 0600, and writes `bytes` to it. A partly written file is removed again.
[[nodiscard]] Status createPrivateFile(const std::filesystem::path& path, std::string_view bytes);

// Flushes the directory's entries (the renames done in it) to disk.
[[nodiscard]] Status syncDirectory(const std::filesystem::path& directory);

// Removes a file if it is there.
[[nodiscard]] Status removeIfPresent(const std::filesystem::path& path);

// The SHA-256 and length of a file's content, read in pieces. `onBytes` (when
// given) is told of every piece's length as it is read.
struct FileDigest {
    Sha256Digest digest;
    std::uint64_t size = 0;
};
[[nodiscard]] Result<FileDigest> digestOfFile(const std::filesystem::path& path,
                                              const std::function<void(std::uint64_t)>& onBytes = {});

}  // namespace zundel::publish
