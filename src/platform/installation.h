// What a per-user installation leaves in the system's shell: shortcuts, the
// entry in the list of installed programs, the earlier edition that Windows
// Installer put there, and the removal of the installed directory.
//
// Windows: shell links, the registry under HKEY_CURRENT_USER, msiexec and a
// delayed "cmd" removal. Linux: XDG desktop entries; there is no registry and
// no earlier edition, and the directory can go at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zundel::platform {

// The file name extension of a shortcut: ".lnk" on Windows, ".desktop" on
// Linux.
std::string_view shortcutExtension();

// What a Linux desktop entry shows besides the target; a Windows link takes
// its name from its file and its icon from the target.
struct ShortcutLabel {
    std::string name;         // the entry's Name
    std::string windowClass;  // the window's class or application id, to match windows to the entry
};

// Creates the shortcut `link` that starts `target` in `workingDirectory`.
// Windows: a shell link through COM (initialised for the calling thread around
// this one operation); Linux: a desktop entry. The folder of `link` must
// exist. Every failure is ignored.
void createShortcut(const std::filesystem::path& link, const std::filesystem::path& target,
                    const std::filesystem::path& workingDirectory, const ShortcutLabel& label);

struct RegistryValue {
    enum class Kind { String, Dword };
    std::string name;
    Kind kind = Kind::String;
    std::filesystem::path::string_type text;  // String: the data without the terminating zero
    std::uint32_t number = 0;                 // Dword
};

// Creates or opens `subkey` of HKEY_CURRENT_USER for writing and sets the
// values in the order given, each result ignored; nothing when the key cannot
// be had. Nothing on Linux.
void writeCurrentUserKey(std::string_view subkey, const std::vector<RegistryValue>& values);

// Deletes `subkey` of HKEY_CURRENT_USER with all its values and subkeys,
// ignoring failures. Nothing on Linux.
void deleteCurrentUserKeyTree(std::string_view subkey);

// Starts the silent removal of the product that Windows Installer installed
// under `productCode` ("msiexec /x {code} /qn /norestart"), not waited for,
// every error ignored. Nothing on Linux.
void startMsiRemoval(std::string_view productCode);

// Removes `directory` with everything in it once this process has ended.
// Windows: a windowless command interpreter, started in the system directory
// (where it finds the system's "ping"), waits about two seconds and removes
// the tree (see
// delayedRemovalCommand); Linux: removed at once, since a running program may
// delete its own file. Failures are ignored.
void removeDirectoryAfterExit(const std::filesystem::path& directory);

// The command that the Windows interpreter runs for removeDirectoryAfterExit:
// three echo requests to the local host, one second apart, then a quiet
// removal of the quoted directory. Its slashes become backslashes: cmd's own
// commands read a slash as the start of a switch in places, and on Windows a
// slash in a path is always a separator.
template <class Char>
std::basic_string<Char> delayedRemovalCommand(std::basic_string_view<Char> directory) {
    constexpr std::string_view kCommand = "ping -n 3 127.0.0.1 >nul & rmdir /s /q \"";
    std::basic_string<Char> command(kCommand.begin(), kCommand.end());
    for (Char c : directory) command.push_back(c == Char('/') ? Char('\\') : c);
    command.push_back(Char('"'));
    return command;
}

}  // namespace zundel::platform
