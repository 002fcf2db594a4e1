// Uninstall mode: removes the shortcuts, the uninstall entry and, once this
// process has ended, the install directory.
#pragma once

#include <filesystem>

namespace zundel {

// Every step ignores its errors; the caller ends with exit status 0.
void uninstall(const std::filesystem::path& installDirectory);

}  // namespace zundel
