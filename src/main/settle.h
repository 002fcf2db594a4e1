// Settling: making the running program the user's installed program (a copy
// in the install directory, shortcuts on first install, the entry in the list
// of installed programs, the earlier edition removed) and handing over to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_version.h"
#include "platform/installation.h"

namespace zundel {

using platform::FileVersion;

// The uninstall entry's key under HKEY_CURRENT_USER.
std::string uninstallKeyPath();

// The shortcut's file name: "Quorvane.lnk" (Linux: "Quorvane.desktop").
std::string shortcutFileName();

// The values of the uninstall entry for `installedExecutable`, in the order
// they are written; `size` is the executable's size in bytes, nothing when it
// cannot be read.
std::vector<platform::RegistryValue> uninstallEntryValues(const std::filesystem::path& installedExecutable,
                                                          std::optional<std::uintmax_t> size);

// The file version of the executable at `path`; (0, 0, 0, 0) when it has
// none that can be read.
FileVersion readFileVersion(const std::filesystem::path& path);

// A shortcut at `link` that starts `target` in `workingDirectory`; nothing
// when there is no working directory. Failures are ignored.
void createShortcut(const std::filesystem::path& link, const std::filesystem::path& target,
                    const std::filesystem::path& workingDirectory);

// Writes (or rewrites) the uninstall entry for `installedExecutable`.
void registerUninstallEntry(const std::filesystem::path& installedExecutable);

// Starts the silent removal of the earlier Windows Installer edition; not
// waited for, every error ignored.
void removeMsiEdition();

// Installs or upgrades the copy in `installDirectory` from
// `runningExecutable` and starts the installed copy with our own arguments
// and TOLVAR_SETTLED=1. True when the installed copy was started (the caller
// ends with status 0); false when settling gave up (the caller goes on in run
// mode).
bool settle(const std::filesystem::path& runningExecutable, const std::filesystem::path& installDirectory);

}  // namespace zundel
