// File operations that need more than the standard library offers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zundel::platform {

// Opens `path` for appending (creating it when missing, never truncating),
// letting other openers read, write and delete it meanwhile, writes `bytes`
// with one write call at the end of the file, and closes it.
// Returns false when the file cannot be opened or the write fails.
bool appendShared(const std::filesystem::path& path, std::string_view bytes);

// The operating system's own description of an error code.
std::string errorText(const std::error_code& error);

}  // namespace zundel::platform
