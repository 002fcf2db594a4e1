#include "main/uninstall.h"

#include "base/locations.h"
#include "main/settle.h"
#include "platform/installation.h"
#include "platform/known_folder.h"
#include "platform/tree_files.h"

namespace zundel {

void uninstall(const std::filesystem::path& installDirectory) {
    for (auto folder : {platform::KnownFolder::Programs, platform::KnownFolder::Desktop}) {
        auto directory = Locations::knownFolder(folder);
        if (!directory) continue;
        platform::removeFileOrLink(*directory / shortcutFileName());
    }
    platform::deleteCurrentUserKeyTree(uninstallKeyPath());
    // The running program may be the installed copy itself, so on Windows the
    // directory goes only after we have exited.
    platform::removeDirectoryAfterExit(installDirectory);
}

}  // namespace zundel
