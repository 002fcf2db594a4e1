// Every directory and file the program reads or writes for the current user.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/known_folder.h"

namespace zundel::Locations {

using std::filesystem::path;

// The per-user base directory joined with ".tolvar/common", created with all
// missing parents. Resolved afresh at every call: the environment is read
// again and a directory removed in the meantime is created again.
[[nodiscard]] Result<path> commonDirectory();

path installDirectory(const path& commonDirectory);
path installedExecutable(const path& installDirectory);
// The copy that settling writes before renaming it onto the installed one.
path temporaryCopy(const path& installDirectory);
path logFilePath(const path& commonDirectory);
path launcherFilesDirectory(const path& commonDirectory);
path storedManifestPath(const path& commonDirectory);
path runtimeRoot(const path& commonDirectory);
path runtimeDirectory(const path& commonDirectory, std::string_view runtimeIdentifier);
path retiredRuntimeDirectory(const path& commonDirectory);

// Asks the shell for a known folder; nothing on failure or an empty answer.
std::optional<path> knownFolder(platform::KnownFolder folder);

}  // namespace zundel::Locations
