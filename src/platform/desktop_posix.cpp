// Linux: handing a folder or an address to the desktop's opener.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/desktop.h"
#include "platform/detached_start_posix.h"

extern char** environ;

namespace zundel::platform {

namespace {

// The first executable file called `name` in the directories of PATH. Only
// absolute directories count: an empty or relative entry would name the
// current directory, which may be a download folder.
std::string findOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate(dir);
            candidate += '/';
            candidate += name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return {};
        dirs.remove_prefix(colon + 1);
    }
}

// Starts `program` with one argument, its standard streams on /dev/null, in a
// session of its own; never our zombie, never waited for.
std::error_code startWithNullStreams(const std::string& program, const std::string& argument) {
    std::string programCopy = program;
    std::string argumentCopy = argument;
    char* argv[] = {programCopy.data(), argumentCopy.data(), nullptr};
    return startDetachedProgram(argv, environ, {.nullStreams = true, .newSession = true});
}

std::error_code openWithDesktop(const std::string& target) {
    std::string opener = findOnPath("xdg-open");
    if (opener.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    return startWithNullStreams(opener, target);
}

}  // namespace

std::error_code openFolder(const std::filesystem::path& folder) { return openWithDesktop(folder.native()); }

std::error_code openUrl(std::string_view url) { return openWithDesktop(std::string(url)); }

}  // namespace zundel::platform
