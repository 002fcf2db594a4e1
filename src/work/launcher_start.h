// Starting the Java launcher: choosing the command line that fits this
// system, expanding its templates and starting the Java program with it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "channel/channel_manifest.h"
#include "platform/process.h"

namespace zundel {

// What a launch takes from the running program and the system it runs on.
struct LaunchHost {
    std::string platformWord;
    std::string architecture;
    std::string pathListSeparator;
    // Our own environment, the base of the launcher's.
    platform::Environment environment;
    // Our own executable; nothing when it cannot be determined.
    std::optional<std::filesystem::path> executable;

    // This program, as it runs now.
    static LaunchHost current();
};

// The program, arguments and complete environment to start.
struct LaunchPlan {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    platform::Environment environment;
    // The install directory, as the shortcuts start the program: never the
    // directory this copy happened to be started in (a download folder, where
    // the launcher's Java would look for DLLs and native libraries).
    std::filesystem::path workingDirectory;
};

// The first command line, in order, whose os list is absent or holds
// `platformWord` and whose arch list is absent or holds `architecture`.
const CommandLine* chooseCommandLine(const std::vector<CommandLine>& commands, std::string_view platformWord,
                                     std::string_view architecture);

// Sets `name` in `environment`: an existing variable of the same name (as the
// system compares names) is replaced where it stands, otherwise it is added
// at the end.
void setVariable(platform::Environment& environment, std::string_view name, std::string value);

// Everything `startLauncher` decides before starting the process.
// `ownArguments` are the arguments this program received, without its own path.
[[nodiscard]] Result<LaunchPlan> planLaunch(const std::filesystem::path& javaProgram,
                                            const std::filesystem::path& commonDirectory,
                                            const std::filesystem::path& launcherFilesDirectory,
                                            const std::vector<CommandLine>& commands,
                                            const std::vector<std::string>& ownArguments, const LaunchHost& host);

// Plans the launch for this program and starts the Java program without
// waiting for it and without keeping anything of it.
[[nodiscard]] Status startLauncher(const std::filesystem::path& javaProgram,
                                   const std::filesystem::path& commonDirectory,
                                   const std::filesystem::path& launcherFilesDirectory,
                                   const std::vector<CommandLine>& commands,
                                   const std::vector<std::string>& ownArguments);

}  // namespace zundel
