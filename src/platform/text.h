// Conversions between paths and UTF-8 text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zundel::platform {

// The path as UTF-8 text. Where the native form is not valid (unpaired
// UTF-16 surrogates on Windows, invalid UTF-8 bytes on Linux) the replacement
// character U+FFFD stands in for the bad part.
std::string pathText(const std::filesystem::path& path);

// A path from UTF-8 text.
std::filesystem::path pathFromUtf8(std::string_view text);

}  // namespace zundel::platform
