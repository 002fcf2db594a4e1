// What a directory holds, for tests that must show that nothing changed
// outside the tree a synchronisation works on.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/test_support.h"

namespace zundel::test {

// Every item under `directory` except the `skipped` ones (paths relative to
// it): a file's content, "(directory)", or a link's target. Links are listed,
// never followed.
inline std::map<std::string, std::string> snapshotOf(const std::filesystem::path& directory,
                                                     const std::vector<std::filesystem::path>& skipped = {}) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> items;
    for (auto it = fs::recursive_directory_iterator(directory); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(directory);
        bool skip = false;
        for (const fs::path& s : skipped) skip = skip || relative == s;
        if (skip) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        const std::string name = platform::pathText(relative);
        if (it->is_symlink()) {
            std::error_code error;
            items[name] = "(link to " + platform::pathText(fs::read_symlink(it->path(), error)) + ")";
        } else if (it->is_directory()) {
            items[name] = "(directory)";
        } else {
            items[name] = readFile(it->path());
        }
    }
    return items;
}

}  // namespace zundel::test
