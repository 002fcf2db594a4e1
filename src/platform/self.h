#pragma once

#include <filesystem>
#include <optional>

namespace zundel::platform {

// The full path of the running executable (the process's module file name).
std::optional<std::filesystem::path> executablePath();

}  // namespace zundel::platform
