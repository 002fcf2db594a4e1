// The user's shell folders that hold shortcuts.
#pragma once

#include <filesystem>
#include <optional>

namespace zundel::platform {

enum class KnownFolder {
    Programs,  // the Start menu's programs (Linux: the user's applications directory)
    Desktop,   // the user's desktop
};

// The folder's path, or nothing when the shell cannot tell or answers empty.
std::optional<std::filesystem::path> knownFolder(KnownFolder folder);

}  // namespace zundel::platform
