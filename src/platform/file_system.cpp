/*
 * Deletes a tree depth first: a directory's entries go before the directory itself, because only
 * an empty directory can be removed.
 */
#include "platform/file_system.h"

#include "platform/tree_files.h"

namespace zundel::platform {

bool removeTree(const std::filesystem::path& path) {
    if (isDirectoryNotLink(path)) {
        std::error_code error;
        for (const std::filesystem::path& entry : directoryEntries(path, error)) removeTree(entry);
        removeEmptyDirectory(path);
    } else {
        removeFileOrLink(path);
    }
    return !isPresent(path);
}

}  // namespace zundel::platform
