// Linux: desktop entries as shortcuts and the removal of the installed
// directory. There is no registry and no earlier edition to remove on Linux.
#include "platform/desktop_entry.h"
#include "platform/installation.h"
#include "platform/tree_files.h"

namespace zundel::platform {

std::string_view shortcutExtension() { return ".desktop"; }

void createShortcut(const std::filesystem::path& link, const std::filesystem::path& target,
                    const std::filesystem::path& workingDirectory, const ShortcutLabel& label) {
    std::error_code error;
    if (!std::filesystem::is_directory(link.parent_path(), error)) return;
    std::string text = desktopEntryText(label.name, target.native(), workingDirectory.native(), label.windowClass);
    auto file = OutputFile::create(link, error);
    if (!file || file->write(text) || file->close()) return;
    // Desktop environments start entries on the desktop only when they are
    // executable.
    makeExecutable(link);
}

void writeCurrentUserKey(std::string_view, const std::vector<RegistryValue>&) {}

void deleteCurrentUserKeyTree(std::string_view) {}

void startMsiRemoval(std::string_view) {}

void removeDirectoryAfterExit(const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

}  // namespace zundel::platform
