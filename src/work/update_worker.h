// The update worker: the one background thread of a run. It brings the Java
// launcher's files up to date from the launcher channel, makes sure the Java
// runtime the channel asks for is installed, starts the launcher, and posts
// the outcome on the status board.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "board/status_board.h"
#include "channel/signed_document.h"
#include "store/fetcher.h"
#include "store/sync.h"
#include "work/document_prefetch.h"
#include "work/launcher_start.h"

namespace zundel {

// Everything the worker takes from the build; tests replace parts of it.
struct WorkerSettings {
    // The distribution's base URL, ending in "/".
    std::string baseUrl;
    std::vector<TrustedKey> keys;
    FetchSettings documentFetch;
    SyncSettings sync;
    // Selects the pinned runtime digest and replaces "{platform}".
    std::string platformWord;
    // Starts the launcher (the real start unless a test swaps it).
    std::function<Status(const std::filesystem::path& javaProgram, const std::filesystem::path& commonDirectory,
                         const std::filesystem::path& launcherFilesDirectory,
                         const std::vector<CommandLine>& commands, const std::vector<std::string>& arguments)>
        startLauncher;

    // The build's own settings.
    static WorkerSettings builtIn();
};

namespace UpdateWorker {

// Starts fetching the launcher channel's document for a run about to start
// with `settings` (see document_prefetch.h).
[[nodiscard]] DocumentPrefetch prefetchChannelDocument(const WorkerSettings& settings);

// The whole sequence, from resolving the per-user directory to starting the
// launcher. Returns the error that ends the run in failure.
//
// With `prefetched`, the launcher channel's document is taken from it instead
// of being fetched, provided it is that document and the run did not have to
// wait for another copy: a document fetched before another copy's run had
// ended may be older than the one that copy brought the files in line with,
// so after a wait it is fetched again.
[[nodiscard]] Status updateAndStart(const std::vector<std::string>& arguments, const StatusBoard& board,
                                    const WorkerSettings& settings, const DocumentPrefetch* prefetched = nullptr);

// The worker thread's body: runs the sequence, and on failure appends the
// error to the log (one line, joined with ": "); then posts the outcome.
void run(std::vector<std::string> arguments, StatusBoard board, const WorkerSettings& settings,
         const DocumentPrefetch* prefetched = nullptr);
void run(std::vector<std::string> arguments, StatusBoard board);

}  // namespace UpdateWorker

}  // namespace zundel
