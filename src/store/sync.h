// Tree synchronisation: brings one directory tree into line with the file list
// of a verified manifest, downloading what is missing on up to eight threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/error.h"
#include "board/status_board.h"
#include "channel/channel_manifest.h"
#include "store/fetcher.h"
#include "store/store.h"

namespace zundel {

// What the synchronisation posts to the status board.
struct SyncEvent {
    struct Checking {
        std::string path;  // as the manifest writes it
    };
    struct Downloading {
        std::string label;
        std::uint64_t total = 0;
        std::uint64_t done = 0;
    };
    struct Removing {
        std::string name;  // the file's name only
    };
    // A file to be replaced is held open by another program.
    struct WaitingForHeldFile {};
    std::variant<Checking, Downloading, Removing, WaitingForHeldFile> value;

    // Replaces the board's status line (and fraction) with this event's.
    void post(const StatusBoard& board) const;
};

// Path equality of the keep set: "\" and "/" both separate components on
// Windows ("/" alone on Linux, where a backslash is an ordinary character),
// repeated separators and "." components are ignored, and components compare
// byte for byte (letter case matters). The hash agrees with the equality.
struct TreePathHash {
    std::size_t operator()(const std::filesystem::path& path) const noexcept;
};
struct TreePathEqual {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const noexcept;
};
using KeepSet = std::unordered_set<std::filesystem::path, TreePathHash, TreePathEqual>;

// The root, a separator (unless the root ends in one), then the entry's path
// unchanged (its "/" stay as they are).
std::filesystem::path entryFullPath(const std::filesystem::path& root, std::string_view entryPath);

// Deletes everything under `directory` that the keep set does not hold, never
// following links; directories go when they have been emptied. True when the
// directory itself has been emptied.
bool pruneTree(const std::filesystem::path& directory, const KeepSet& keep, const StatusBoard& board);

// The entries that `syncTree` works on: `entries` without the exact repeats
// of an earlier entry. Names are compared as a file system that ignores letter
// case and trailing dots and spaces (Windows) compares them, so that no two
// download threads ever write one file. Fails, naming the full paths, when two
// entries name one file ("{path} is listed twice", "{path} and {path} name the
// same file"), when an entry stands where another's staging file or a
// directory on its way would go ("{path} collides with the staging file of
// {path}"), or when a file is also another's directory ("{path} is both a file
// and the directory of {path}").
[[nodiscard]] Result<std::vector<FileEntry>> distinctEntries(const std::vector<FileEntry>& entries,
                                                             const std::filesystem::path& root);

struct SyncSettings {
    // Where the download threads fetch from; tests pass their own.
    FetchSettings fetch = FetchSettings::forProfile(FetchProfile::Object);
    std::size_t maxThreads = 8;
    // A file to be replaced that another program holds open (on Windows the
    // launcher's Java process holds its jars while it runs) is waited for
    // while the status line asks to close the launcher, checked every
    // `heldFileCheckInterval`, for at most `heldFileWait` from the first
    // refusal. A minute: reading the line, finding the launcher and closing
    // it, and Java letting go of its files take seconds, tens on a slow
    // machine; a launcher still open after a minute is not being closed.
    std::chrono::milliseconds heldFileWait{60'000};
    std::chrono::milliseconds heldFileCheckInterval{500};
};

// Brings `root` into line with `entries`. Returns after every download thread
// has ended, with success or the first download error. Before anything is
// downloaded, every file that must be replaced is checked: while one is held
// open by another program the call waits (see SyncSettings::heldFileWait),
// and one still held when the wait runs out fails it with "replacing {path}"
// over the system's error, the tree untouched. A file taken after that check
// is waited for in the same way when its object is ready, without
// downloading it again.
[[nodiscard]] Status syncTree(const std::vector<FileEntry>& entries, const std::filesystem::path& root,
                              std::string_view baseUrl, ObjectAddressing addressing, std::string_view label,
                              const StatusBoard& board, const SyncSettings& settings = {});

}  // namespace zundel
