#include "store/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/try.h"
#include "board/status_lines.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/tree_files.h"

namespace zundel {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using NativeChar = fs::path::value_type;
using NativeView = std::basic_string_view<NativeChar>;

constexpr auto kPollInterval = std::chrono::milliseconds(100);

bool isSeparator(NativeChar c) {
    return c == NativeChar('/') || (fs::path::preferred_separator != '/' && c == NativeChar('\\'));
}

// Calls `visit` with each component of `path` that counts for equality.
template <class Visit>
void forEachComponent(const fs::path& path, Visit&& visit) {
    NativeView rest(path.native());
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        NativeView component = rest.substr(0, end);
        if (!component.empty() && !(component.size() == 1 && component[0] == NativeChar('.'))) {
            if (!visit(component)) return;
        }
        rest.remove_prefix(end == rest.size() ? end : end + 1);
    }
}

std::vector<NativeView> components(const fs::path& path) {
    std::vector<NativeView> parts;
    forEachComponent(path, [&](NativeView c) {
        parts.push_back(c);
        return true;
    });
    return parts;
}

}  // namespace

std::size_t TreePathHash::operator()(const fs::path& path) const noexcept {
    // FNV-1a over the components with a marker between them, so that the
    // hash depends on exactly what the equality compares.
    std::uint64_t hash = 1469598103934665603ULL;
    auto mix = [&hash](std::uint64_t value) {
        hash ^= value;
        hash *= 1099511628211ULL;
    };
    forEachComponent(path, [&](NativeView component) {
        for (NativeChar c : component) mix(static_cast<std::make_unsigned_t<NativeChar>>(c));
        mix(0x1'0000'0000ULL);
        return true;
    });
    return static_cast<std::size_t>(hash);
}

bool TreePathEqual::operator()(const fs::path& a, const fs::path& b) const noexcept {
    return components(a) == components(b);
}

fs::path entryFullPath(const fs::path& root, std::string_view entryPath) {
    // Built as one string: appending a path to a path with += leaves the
    // parsed components stale in libstdc++ 12 (parent_path() goes wrong).
    fs::path::string_type full = root.native();
    if (full.empty() || !isSeparator(full.back())) full += fs::path::preferred_separator;
    full += platform::pathFromUtf8(entryPath).native();
    return fs::path(std::move(full));
}

void SyncEvent::post(const StatusBoard& board) const {
    if (auto* checking = std::get_if<Checking>(&value)) {
        board.setStatus(statusLine::checking(checking->path));
    } else if (auto* downloading = std::get_if<Downloading>(&value)) {
        board.setStatus(statusLine::downloading(downloading->label),
                        statusLine::downloadFraction(downloading->done, downloading->total));
    } else if (auto* removing = std::get_if<Removing>(&value)) {
        board.setStatus(statusLine::removing(removing->name));
    } else if (std::holds_alternative<WaitingForHeldFile>(value)) {
        board.setStatus(std::string(statusLine::closeRunningLauncher));
    }
}

bool pruneTree(const fs::path& directory, const KeepSet& keep, const StatusBoard& board) {
    bool emptied = true;
    // What cannot be listed counts as having no entries; a listing that stops
    // short, as the entries it listed.
    std::error_code error;
    const std::vector<platform::ListedItem> items = platform::listDirectory(directory, error);
    if (error) return true;
    for (const auto& [item, directoryNotLink] : items) {
        if (!directoryNotLink) {
            if (keep.contains(item)) {
                emptied = false;
                continue;
            }
            SyncEvent{SyncEvent::Removing{platform::pathText(item.filename())}}.post(board);
            if (!platform::removeFileOrLink(item)) emptied = false;
        } else if (pruneTree(item, keep, board)) {
            if (!platform::removeEmptyDirectory(item)) emptied = false;
        } else {
            emptied = false;
        }
    }
    return emptied;
}

namespace {

// Letter case as a file system that ignores it compares names: upper case
// becomes lower case where the two lie a fixed distance apart (ASCII,
// Latin-1, Greek and Cyrillic letters; final sigma counts as sigma).
char32_t foldCase(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c == 0x3C2) return 0x3C3;
    return c;
}

// The name that `path` has where letter case does not count and trailing
// dots and spaces of a component are dropped, as on Windows: two paths with
// one loose name are one file there.
std::string looseName(std::string_view path) {
    std::string name;
    name.reserve(path.size());
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        std::string_view component = path.substr(start, end == std::string_view::npos ? end : end - start);
        while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
        for (std::size_t i = 0; i < component.size(); ++i) {
            const auto byte = static_cast<unsigned char>(component[i]);
            const auto next = i + 1 < component.size() ? static_cast<unsigned char>(component[i + 1]) : 0;
            if (byte < 0x80) {
                name += static_cast<char>(foldCase(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF && (next & 0xC0) == 0x80) {
                // Every letter folded above is a two-byte sequence, and so is
                // its lower case; longer sequences are copied as they are.
                const char32_t folded = foldCase(static_cast<char32_t>(((byte & 0x1F) << 6) | (next & 0x3F)));
                name += static_cast<char>(0xC0 | (folded >> 6));
                name += static_cast<char>(0x80 | (folded & 0x3F));
                ++i;
            } else {
                name += static_cast<char>(byte);
            }
        }
        if (end == std::string_view::npos) return name;
        name += '/';
        start = end + 1;
    }
}

}  // namespace

Result<std::vector<FileEntry>> distinctEntries(const std::vector<FileEntry>& entries, const fs::path& root) {
    auto full = [&](std::size_t i) { return platform::pathText(entryFullPath(root, entries[i].path)); };
    std::vector<FileEntry> kept;
    std::vector<std::size_t> keptFrom;   // where each kept entry stands in `entries`
    std::vector<std::string> keptNames;  // and its loose name
    std::unordered_map<std::string, std::size_t> files;        // loose name -> first entry
    std::unordered_map<std::string, std::size_t> directories;  // loose name -> first entry inside
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string name = looseName(entries[i].path);
        const auto [found, added] = files.try_emplace(name, i);
        if (!added) {
            const FileEntry& earlier = entries[found->second];
            if (earlier == entries[i]) continue;  // a repeat says nothing new
            if (earlier.path == entries[i].path) return fail(full(i) + " is listed twice");
            return fail(full(found->second) + " and " + full(i) + " name the same file");
        }
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            directories.try_emplace(name.substr(0, slash), i);
        kept.push_back(entries[i]);
        keptFrom.push_back(i);
        keptNames.push_back(std::move(name));
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::size_t i = keptFrom[k];
        if (auto inside = directories.find(keptNames[k]); inside != directories.end())
            return fail(full(i) + " is both a file and the directory of " + full(inside->second));
        // The staging file of an entry must be no other entry, nor on its way.
        const std::string staging = looseName(kept[k].path + std::string(Store::kStagingSuffix));
        std::optional<std::size_t> other;
        if (auto file = files.find(staging); file != files.end()) {
            other = file->second;
        } else if (auto directory = directories.find(staging); directory != directories.end()) {
            other = directory->second;
        }
        if (other) return fail(full(*other) + " collides with the staging file of " + full(i));
    }
    return kept;
}

namespace {

// Waits, asking to close the launcher, while a target of `jobs` is held open
// by another program; fails naming the first target still held when the wait
// runs out, or one that cannot be replaced at all.
[[nodiscard]] Status waitUntilReplaceable(const std::vector<FetchJob>& jobs, const StatusBoard& board,
                                          const SyncSettings& settings) {
    std::optional<Clock::time_point> deadline;
    // Targets before the one that was held last time passed then; each is
    // checked once more at its move.
    std::size_t job = 0, target = 0;
    for (;;) {
        std::error_code held;
        for (; job < jobs.size(); ++job, target = 0) {
            for (; target < jobs[job].targets.size(); ++target) {
                if ((held = platform::checkReplaceable(jobs[job].targets[target]))) break;
            }
            if (held) break;
        }
        if (!held) return {};
        Error failure = Error::chain({"replacing " + platform::pathText(jobs[job].targets[target]),
                                      platform::errorText(held)});
        if (!platform::isHeldByAnotherProgram(held)) return fail(std::move(failure));
        const auto now = Clock::now();
        if (!deadline) deadline = now + settings.heldFileWait;
        if (now >= *deadline) return fail(std::move(failure));
        SyncEvent{SyncEvent::WaitingForHeldFile{}}.post(board);
        std::this_thread::sleep_for(std::min<Clock::duration>(settings.heldFileCheckInterval, *deadline - now));
    }
}

// What the download threads of one call share.
struct DownloadState {
    const std::vector<FetchJob>& jobs;
    const Fetcher& fetcher;
    HeldTargetWait held;
    std::atomic<std::size_t> nextJob{0};
    std::atomic<std::uint64_t> bytesDone{0};
    // Threads waiting for a target another program holds.
    std::atomic<int> waitingForHeld{0};
    std::mutex errorLock;
    std::optional<Error> error;
    std::mutex runningLock;
    std::condition_variable runningChanged;
    std::size_t running = 0;

    bool failed() {
        std::lock_guard lock(errorLock);
        return error.has_value();
    }

    void run() {
        while (!failed()) {
            const std::size_t index = nextJob.fetch_add(1);
            if (index >= jobs.size()) break;
            Status placed = Store::placeObject(jobs[index], fetcher, bytesDone, held);
            if (!placed) {
                std::lock_guard lock(errorLock);
                if (!error) error = std::move(placed.error());
                break;
            }
        }
        {
            std::lock_guard lock(runningLock);
            --running;
        }
        runningChanged.notify_all();
    }

    // Waits up to `interval` for every thread to end; true when they have.
    bool waitForThreads(std::chrono::milliseconds interval) {
        std::unique_lock lock(runningLock);
        return runningChanged.wait_for(lock, interval, [this] { return running == 0; });
    }
};

}  // namespace

Status syncTree(const std::vector<FileEntry>& listed, const fs::path& root, std::string_view baseUrl,
                ObjectAddressing addressing, std::string_view label, const StatusBoard& board,
                const SyncSettings& settings) {
    // A list that would have two downloads write one file is refused before
    // anything on the disk is touched.
    auto distinct = ZUNDEL_TRY(distinctEntries(listed, root));
    const std::vector<FileEntry>& entries = distinct;

    if (std::error_code error = platform::createDirectories(root))
        return fail(Error::chain({"creating " + platform::pathText(root), platform::errorText(error)}));

    std::vector<fs::path> fullPaths;
    fullPaths.reserve(entries.size());
    KeepSet keep;
    keep.reserve(entries.size());
    for (const FileEntry& entry : entries) {
        fullPaths.push_back(entryFullPath(root, entry.path));
        keep.insert(fullPaths.back());
    }

    pruneTree(root, keep, board);
    // Every path is held once from here on: the downloads' peak memory is
    // theirs, not the prune's (a path with its components costs hundreds of
    // bytes, a large tree thousands of them).
    keep = KeepSet();

    std::vector<FetchJob> jobs;
    std::unordered_map<Sha256Digest, std::size_t> jobIndex;
    auto timer = Clock::now();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FileEntry& entry = entries[i];
        if (Clock::now() - timer >= kPollInterval) {
            timer = Clock::now();
            SyncEvent{SyncEvent::Checking{entry.path}}.post(board);
        }
        if (Store::isUpToDate(fullPaths[i], entry.digest, entry.size)) {
            // A link that leads to the right content stays, but what it leads
            // to is not the tree's to change.
            if (entry.flagE && !platform::isLink(fullPaths[i])) platform::makeExecutable(fullPaths[i]);
            continue;
        }
        auto [found, added] = jobIndex.try_emplace(entry.digest, jobs.size());
        if (!added) {
            jobs[found->second].targets.push_back(std::move(fullPaths[i]));
            jobs[found->second].executable.push_back(entry.flagE);
            continue;
        }
        FetchJob job;
        job.url = Store::objectUrl(baseUrl, addressing, entry.path, entry.digest);
        job.targets.push_back(std::move(fullPaths[i]));
        job.executable.push_back(entry.flagE);
        job.digest = entry.digest;
        job.size = entry.size;
        jobs.push_back(std::move(job));
    }
    fullPaths = {};  // what was not moved into a job is done with
    if (jobs.empty()) return {};

    // A file that another program holds open (on Windows the launcher's Java
    // process holds its jars) cannot be replaced: it is waited for, and named
    // if the wait runs out, before anything is downloaded or replaced, so that
    // the tree stays as it was rather than end half old, half new. (A file
    // that already holds its content is no job and is never touched.)
    ZUNDEL_TRY(waitUntilReplaceable(jobs, board, settings));

    std::uint64_t total = 0;
    for (const FetchJob& job : jobs) total += job.size;

    const Fetcher fetcher = Fetcher::forObjects(settings.fetch);
    DownloadState state{jobs, fetcher, HeldTargetWait{settings.heldFileWait, settings.heldFileCheckInterval, {}}};
    state.held.waiting = [&state](bool waiting) { state.waitingForHeld.fetch_add(waiting ? 1 : -1); };
    const std::size_t threadCount = std::min(jobs.size(), std::max<std::size_t>(settings.maxThreads, 1));
    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    state.running = threadCount;
    for (std::size_t i = 0; i < threadCount; ++i) threads.emplace_back([&state] { state.run(); });

    const std::string labelText(label);
    // One progress event every 100 ms while the threads run, or the request
    // to close the launcher while one of them waits for a file it holds; the
    // wait ends early when the last thread does.
    do {
        if (state.waitingForHeld.load() > 0) {
            SyncEvent{SyncEvent::WaitingForHeldFile{}}.post(board);
        } else {
            SyncEvent{SyncEvent::Downloading{labelText, total, state.bytesDone.load()}}.post(board);
        }
    } while (!state.waitForThreads(kPollInterval));
    for (std::thread& thread : threads) thread.join();
    SyncEvent{SyncEvent::Downloading{labelText, total, state.bytesDone.load()}}.post(board);

    if (state.error) return fail(std::move(*state.error));
    return {};
}

}  // namespace zundel
