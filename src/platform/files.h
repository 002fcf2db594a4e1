// File operations that need more than the standard library offers.
#pragma once

#include <filesystem>
#include <string_view>

namespace zundel::platform {

// Opens `path` for appending (creating it when missing, never truncating),
// letting other openers read, write and delete it meanwhile, writes `bytes`
// with one write call at the end of the file, and closes it.
// Returns false when the file cannot be opened or the write fails.
bool appendShared(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zundel::platform
