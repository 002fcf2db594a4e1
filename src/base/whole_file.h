// Reading and writing a small file whole (stored manifests and their
// signatures), on top of the platform's file primitives, with the operating
// system's error text on failure.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zundel {

// The whole content of a file, or the operating system's error.
[[nodiscard]] Result<std::string> readWholeFile(const std::filesystem::path& path);

// Writes `bytes` to `path`, replacing it only once they are all on disk
// (through "<path>.new"), so that an interrupted write never leaves a cut
// file in its place. On failure the staging file is removed.
[[nodiscard]] Status writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zundel
