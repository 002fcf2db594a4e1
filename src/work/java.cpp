#include "work/java.h"

#include <system_error>

#include "platform/file_system.h"
#include "platform/java_runtime.h"
#include "platform/text.h"

namespace zundel {

namespace fs = std::filesystem;

namespace {

bool hasBinDirectory(const fs::path& directory) { return platform::isDirectory(directory / "bin"); }

std::optional<fs::path> findJavaHome(const fs::path& runtimeDirectory) {
    if (hasBinDirectory(runtimeDirectory)) return runtimeDirectory;
    // Where the listing stops short, what it listed so far.
    std::error_code error;
    for (const fs::path& entry : platform::directoryEntries(runtimeDirectory, error)) {
        if (hasBinDirectory(entry)) return entry;
    }
    return std::nullopt;
}

// The parent of `path` when it is a real step up (not the root itself and not
// the empty path).
std::optional<fs::path> parentOf(const fs::path& path) {
    if (!path.has_relative_path()) return std::nullopt;
    fs::path parent = path.parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

}  // namespace

std::optional<fs::path> findJava(const fs::path& runtimeDirectory) {
    auto home = findJavaHome(runtimeDirectory);
    if (!home) return std::nullopt;
    fs::path program = *home / "bin" / platform::pathFromUtf8(platform::javaProgramName());
    if (!platform::isRegularFile(program)) return std::nullopt;
    return program;
}

fs::path javaHomeOf(const fs::path& javaProgram) {
    auto parent = parentOf(javaProgram);
    if (!parent) return javaProgram;
    auto grandparent = parentOf(*parent);
    if (!grandparent) return javaProgram;
    return *grandparent;
}

}  // namespace zundel
