#include "work/java.h"

#include <system_error>

#include "platform/java_runtime.h"
#include "platform/text.h"

namespace zundel {

namespace fs = std::filesystem;

namespace {

bool hasBinDirectory(const fs::path& directory) {
    std::error_code error;
    return fs::is_directory(directory / "bin", error);
}

std::optional<fs::path> findJavaHome(const fs::path& runtimeDirectory) {
    if (hasBinDirectory(runtimeDirectory)) return runtimeDirectory;
    std::error_code error;
    fs::directory_iterator entries(runtimeDirectory, error);
    if (error) return std::nullopt;
    while (entries != fs::directory_iterator()) {
        if (hasBinDirectory(entries->path())) return entries->path();
        entries.increment(error);
        if (error) break;  // the listing cannot go on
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
    std::error_code error;
    if (!fs::is_regular_file(program, error)) return std::nullopt;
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
