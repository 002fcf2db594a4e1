// Small input trees, keys and snapshots for the publisher's tests.
#pragma once

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "channel/signing.h"
#include "support/test_support.h"

namespace zundel::test {

// Writes `content` at root/relative, creating directories; `executable` adds
// the owner's execute bit.
inline void put(const std::filesystem::path& root, const std::string& relative, std::string_view content,
                bool executable = false) {
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, content);
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                 executable ? std::filesystem::perm_options::add
                                            : std::filesystem::perm_options::remove);
}

// A symbolic link at root/relative whose target text is `target`.
inline void link(const std::filesystem::path& root, const std::string& relative, const std::string& target) {
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
}

// Everything under `root` that is not a directory, by relative path: the bytes
// of regular files, "-> target" for links.
inline std::map<std::string, std::string> contentsOf(const std::filesystem::path& root) {
    std::map<std::string, std::string> contents;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink()) {
            contents[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            contents[relative] = readFile(it->path());
        }
    }
    return contents;
}

// The identity of every file under `root` (device, inode, modification time):
// a file that was rewritten or replaced gets another.
inline std::map<std::string, std::string> identitiesOf(const std::filesystem::path& root) {
    std::map<std::string, std::string> identities;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        identities[it->path().lexically_relative(root).generic_string()] =
            std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return identities;
}

// A key whose seed is `seedByte` repeated: the same on every run.
inline SigningKey keyFor(std::string name, unsigned char seedByte) {
    Ed25519Seed seed;
    seed.fill(seedByte);
    return *signingKeyFromSeed(std::move(name), seed);
}

}  // namespace zundel::test

namespace zundel::publish {

// The names the publisher's tests share.
namespace fs = std::filesystem;
using ::testing::ElementsAre, ::testing::HasSubstr, ::testing::IsEmpty, ::testing::MatchesRegex, ::testing::Not,
    ::testing::StartsWith;

}  // namespace zundel::publish
