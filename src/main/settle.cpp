#include "main/settle.h"

#include <chrono>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "base/build_settings.h"
#include "base/locations.h"
#include "platform/directory_lock.h"
#include "platform/download_mark.h"
#include "platform/file_system.h"
#include "platform/known_folder.h"
#include "platform/own_arguments.h"
#include "platform/tree_files.h"

namespace zundel {

namespace fs = std::filesystem;
using platform::RegistryValue;

namespace {

using NativeString = fs::path::string_type;

NativeString native(std::string_view ascii) { return NativeString(ascii.begin(), ascii.end()); }

NativeString quoted(const fs::path& path) { return native("\"") + path.native() + native("\""); }

RegistryValue text(std::string name, NativeString data) {
    return {std::move(name), RegistryValue::Kind::String, std::move(data), 0};
}

RegistryValue number(std::string name, std::uint32_t data) {
    return {std::move(name), RegistryValue::Kind::Dword, {}, data};
}

// The settling lock of `installDirectory`, waited for at most 30 seconds;
// nothing when it could not be had.
std::unique_ptr<platform::DirectoryLock> takeSettlingLock(const fs::path& installDirectory) {
    constexpr auto kLongest = std::chrono::seconds(30);
    constexpr auto kPause = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + kLongest;
    while (true) {
        std::error_code error;
        auto lock = platform::DirectoryLock::tryTake(installDirectory, error);
        if (lock || error || std::chrono::steady_clock::now() >= deadline) return lock;
        std::this_thread::sleep_for(kPause);
    }
}

// Present when the file system can report the file's attributes; any error
// counts as absent.
bool attributesReadable(const fs::path& path) { return platform::isPresent(path); }

}  // namespace

std::string uninstallKeyPath() {
    return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::string(settings::kProductName);
}

std::string shortcutFileName() {
    return std::string(settings::kProductName) + std::string(platform::shortcutExtension());
}

std::vector<RegistryValue> uninstallEntryValues(const fs::path& installedExecutable,
                                                std::optional<std::uintmax_t> size) {
    // The values are read by the system's own programs, which take
    // backslashes only (the common directory is joined with a slash).
    const fs::path executable = fs::path(installedExecutable).make_preferred();
    fs::path location = executable.has_parent_path() ? executable.parent_path() : executable;
    std::uintmax_t kilobytes = size ? *size / 1024 : 0;
    if (kilobytes > std::numeric_limits<std::uint32_t>::max()) kilobytes = std::numeric_limits<std::uint32_t>::max();
    return {
        text("DisplayName", native(settings::kProductName)),
        text("DisplayVersion", native(settings::kVersionText)),
        text("Publisher", native(settings::kPublisher)),
        text("URLInfoAbout", native(settings::kHomePageUrl)),
        text("DisplayIcon", quoted(executable) + native(",0")),
        text("InstallLocation", location.native()),
        text("UninstallString", quoted(executable) + native(" --uninstall")),
        number("EstimatedSize", static_cast<std::uint32_t>(kilobytes)),
        number("NoModify", 1),
        number("NoRepair", 1),
    };
}

FileVersion readFileVersion(const fs::path& path) { return platform::readFileVersion(path); }

void createShortcut(const fs::path& link, const fs::path& target, const fs::path& workingDirectory) {
    if (workingDirectory.empty()) return;
    platform::createShortcut(link, target, workingDirectory,
                             {std::string(settings::kProductName), std::string(settings::kApplicationId)});
}

void registerUninstallEntry(const fs::path& installedExecutable) {
    const auto size = platform::regularFileSize(installedExecutable);
    platform::writeCurrentUserKey(uninstallKeyPath(),
                                  uninstallEntryValues(installedExecutable,
                                                       size ? std::optional<std::uintmax_t>(*size) : std::nullopt));
}

void removeMsiEdition() { platform::startMsiRemoval(settings::kMsiProductCode); }

bool settle(const fs::path& runningExecutable, const fs::path& installDirectory) {
    // One settling copy at a time (a double click, the Start menu and the
    // desktop at once): the others wait here, then find the copy in place
    // and only start it. Without the lock two copies would write the one
    // temporary copy together, and one could rename it while the other was
    // still writing. A lock that cannot be had at all, or that a holder
    // keeps far longer than settling takes (a copy that hangs), does not
    // stop settling: a copy without a window must not wait for ever.
    // Windows: a mutex, nothing on disk to stand in the way of removing the
    // directory; Linux: "zundel.lock" in the directory, which an uninstall
    // removes with the rest.
    const auto lock = takeSettlingLock(installDirectory);

    const fs::path installed = Locations::installedExecutable(installDirectory);
    const bool firstInstall = !attributesReadable(installed);

    // An equal or newer installed copy stays; an unreadable version counts as
    // 0.0.0.0 and so never replaces a copy.
    if (firstInstall || readFileVersion(runningExecutable) > readFileVersion(installed)) {
        const fs::path temporary = Locations::temporaryCopy(installDirectory);
        bool copied = !platform::copyFile(runningExecutable, temporary) && !platform::makeExecutable(temporary);
        bool replaced = false;
        if (copied) {
            // The copy keeps the download's mark; the installed copy must not
            // (a copy that keeps it still runs, so a failure is ignored).
            platform::removeDownloadMark(temporary);
            replaced = !platform::replaceFile(temporary, installed);
            if (!replaced) platform::removeFileOrLink(temporary);
        }
        // A copy that is running (and so locked) is still an installed copy
        // to hand over to.
        if (!replaced && !attributesReadable(installed)) return false;
    }

    if (firstInstall) {
        for (auto folder : {platform::KnownFolder::Programs, platform::KnownFolder::Desktop}) {
            auto directory = Locations::knownFolder(folder);
            if (!directory) continue;
            createShortcut(*directory / shortcutFileName(), installed, installDirectory);
        }
        removeMsiEdition();
    }

    registerUninstallEntry(installed);

    // The installed copy works in its own directory, as its shortcuts start
    // it, never in the download folder, where the launcher it starts would
    // otherwise look for code (the current directory is on its search path
    // for DLLs and native libraries).
    return !platform::startWithOwnArguments(installed, installDirectory, "TOLVAR_SETTLED", "1");
}

}  // namespace zundel
