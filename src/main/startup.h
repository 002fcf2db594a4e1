// The start-up decision between uninstall mode, settling and run mode.
#pragma once

#include <string_view>

namespace zundel {

enum class StartupDecision {
    Exit,     // uninstall mode ran, or the installed copy was started: end with status 0
    RunMode,  // open the window
};

// Whether the running executable's path names the installed executable: the
// same length in bytes and equal under ASCII case folding (A-Z = a-z; every
// other byte must match exactly). No normalisation of any kind.
bool sameExecutablePath(std::string_view running, std::string_view installed);

// The steps between installing the fatal-error hook and run mode: finds the
// running executable, the per-user directory and the install directory
// (creating it); then runs uninstall mode when the first argument is exactly
// "--uninstall", refreshes the uninstall entry when we are the installed copy,
// goes straight to run mode when TOLVAR_SETTLED is set, and settles
// otherwise. Any failure to find the paths means run mode, silently.
StartupDecision decideStartup();

}  // namespace zundel
