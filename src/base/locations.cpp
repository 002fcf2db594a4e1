/*
 * Derives the program's per-user paths from one common directory. commonDirectory reads the
 * environment and creates that directory; the functions that take its result, or the install
 * directory built from it, only join names and create nothing. knownFolder stands apart and passes
 * its question to the platform.
 */
#include "base/locations.h"

#include <string>
#include <system_error>

#include "base/build_settings.h"
#include "platform/env.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace zundel::Locations {

Result<path> commonDirectory() {
    std::optional<path> base;
    // The order decides: when both APPDATA and HOME are present, APPDATA is used and HOME is not
    // read.
    for (std::string_view variable : {"APPDATA", "HOME", "USERPROFILE"}) {
        base = platform::getEnvPath(variable);
        if (base) break;  // present, even when empty
    }
    if (!base) return fail("no home directory");
    path directory = *base / ".tolvar/common";
    if (std::error_code error = platform::createDirectories(directory)) {
        // The step comes first and the system's reason second, so logText() gives "creating
        // <path>: <reason>".
        return fail(Error::chain({"creating " + platform::pathText(directory), platform::errorText(error)}));
    }
    return directory;
}

path installDirectory(const path& commonDirectory) {
    return commonDirectory / std::string(settings::kProgramName);
}

path installedExecutable(const path& installDirectory) {
    return installDirectory / std::string(settings::kExecutableName);
}

path temporaryCopy(const path& installDirectory) {
    // Sits beside the installed executable, so a rename from one to the other stays within a
    // single directory.
    return installDirectory / (std::string(settings::kExecutableName) + ".new");
}

path logFilePath(const path& commonDirectory) {
    return commonDirectory / (std::string(settings::kProgramName) + ".log");
}

path launcherFilesDirectory(const path& commonDirectory) { return commonDirectory / "files"; }

path storedManifestPath(const path& commonDirectory) { return commonDirectory / "manifest.json"; }

path runtimeRoot(const path& commonDirectory) { return commonDirectory / "jvm"; }

path runtimeDirectory(const path& commonDirectory, std::string_view runtimeIdentifier) {
    return runtimeRoot(commonDirectory) / platform::pathFromUtf8(runtimeIdentifier);
}

path retiredRuntimeDirectory(const path& commonDirectory) { return runtimeRoot(commonDirectory) / "launcher_25"; }

std::optional<path> knownFolder(platform::KnownFolder folder) { return platform::knownFolder(folder); }

}  // namespace zundel::Locations
