// Handing things to the desktop: a folder to the file manager, an address to
// the web browser. Never through a shell; nothing waits for the started
// program, and its standard streams are connected to the null device.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace zundel::platform {

// Windows: starts "explorer" with the folder as its single argument.
// Linux: starts the desktop's opener, "xdg-open", found on PATH.
std::error_code openFolder(const std::filesystem::path& folder);

// Opens `url` in the user's default web browser (Windows: the shell's open
// action; Linux: "xdg-open").
std::error_code openUrl(std::string_view url);

}  // namespace zundel::platform
