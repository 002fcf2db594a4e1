// Linux: the XDG directories that hold desktop entries.
#include <fstream>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/known_folder.h"

namespace zundel::platform {

// Works purely from environment variables and never checks that the folder exists. A variable that
// is unset, empty or relative counts as missing, so a returned path is always absolute.
std::optional<std::filesystem::path> knownFolder(KnownFolder folder) {
    auto home = getEnv("HOME");
    auto nonEmptyAbsolute = [](const std::optional<std::string>& v) {
        return v && !v->empty() && (*v)[0] == '/';
    };
    if (folder == KnownFolder::Programs) {
        auto dataHome = getEnv("XDG_DATA_HOME");
        // This case needs no HOME, so HOME is tested only afterwards.
        if (nonEmptyAbsolute(dataHome)) return std::filesystem::path(*dataHome) / "applications";
        if (!nonEmptyAbsolute(home)) return std::nullopt;
        return std::filesystem::path(*home) / ".local/share/applications";
    }
    if (!nonEmptyAbsolute(home)) return std::nullopt;
    // The desktop directory as the user's XDG user-dirs file names it.
    auto configHome = getEnv("XDG_CONFIG_HOME");
    std::filesystem::path config = nonEmptyAbsolute(configHome) ? std::filesystem::path(*configHome)
                                                                : std::filesystem::path(*home) / ".config";
    std::ifstream dirs(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
        // The key itself ends in a quote, so the size test demands one more character for the
        // closing quote. Without it a line holding just the key would pass and the length below
        // would wrap around.
        if (line.rfind(kKey, 0) != 0 || line.size() < kKey.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
        // With HOME as /home/u, "$HOME/Work" becomes "/home/u/Work".
        if (value.rfind("$HOME", 0) == 0) value = *home + value.substr(5);
        if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
    }
    return std::filesystem::path(*home) / "Desktop";
}

}  // namespace zundel::platform
