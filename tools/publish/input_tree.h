// Reading a directory tree that is to be published: which files it holds
// under which paths, and which paths the program's clients could not take.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zundel::publish {

// What a published path must avoid beyond what every client refuses.
struct NameRules {
    // Names Windows cannot hold: the characters < > " | ? *, a name ending in a
    // dot or a space, and the device names (CON, NUL, COM1, ...).
    bool windows = true;
    // Characters that change the meaning of a URL or cannot stand in one
    // unescaped (the client puts launcher paths into URLs as they are).
    bool url = false;
};

// One file of an input tree.
struct SourceFile {
    // As it is published: relative, components separated by "/", UTF-8.
    std::string path;
    // Where its content is read from (any links on the way resolved).
    std::filesystem::path source;
    // It has an executable permission bit.
    bool executable = false;
};

// The pieces of `path` between its "/" characters, empty ones included ("a//b"
// gives a, "", b); views into `path`.
std::vector<std::string_view> pathComponents(std::string_view path);

// Checks one published path: valid UTF-8, accepted by the client's
// `checkRelativePath`, no control characters, no component ending in ".part"
// (in any letter case; the client stages its downloads under that suffix),
// and the rules chosen.
[[nodiscard]] Status checkPublishedPath(std::string_view path, const NameRules& rules);

// Fails when two of the paths, or a path and a directory above another, are
// equal once ASCII letter case is ignored: they would be one file on Windows.
[[nodiscard]] Status checkCaseCollisions(const std::vector<std::string>& paths);

// How an input tree is read.
struct TreeReading {
    NameRules rules;
    // Links that lead out of the tree are followed, and what they point to is
    // published under the link's path as if it stood in the tree; otherwise
    // they are refused.
    bool followOutsideLinks = false;
    // Links that lead nowhere are left out (and named); otherwise they are refused.
    bool leaveOutDanglingLinks = false;
    // The root as messages name it; the root itself when empty.
    std::filesystem::path shownRoot;
};

struct InputTree {
    std::vector<SourceFile> files;
    // Each link to nothing that was left out, described.
    std::vector<std::string> leftOut;
};

// Every file under `root`, sorted by the bytes of their paths. A symbolic link
// counts as what it points to (a file, or a directory whose files then appear
// under the link's path) as long as it points inside the tree, or anywhere when
// links out of it are followed. Links that lead out of the tree (when not
// followed) and links that lead nowhere (unless left out) are refused together,
// in one error that names each; a loop of links is an error naming the path. Entries that are
// neither files nor directories are errors as well. Every path passes
// `checkPublishedPath` and `checkCaseCollisions`.
[[nodiscard]] Result<InputTree> readInputTree(const std::filesystem::path& root, const TreeReading& reading);
// The same with links out of the tree refused.
[[nodiscard]] Result<std::vector<SourceFile>> listInputTree(const std::filesystem::path& root, const NameRules& rules);

}  // namespace zundel::publish
