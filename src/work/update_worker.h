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

// The whole sequence, from resolving the per-user directory to starting the
// launcher. Returns the error that ends the run in failure.
[[nodiscard]] Status updateAndStart(const std::vector<std::string>& arguments, const StatusBoard& board,
                                    const WorkerSettings& settings);

// The worker thread's body: runs the sequence, and on failure appends the
// error to the log (one line, joined with ": "); then posts the outcome.
void run(std::vector<std::string> arguments, StatusBoard board, const WorkerSettings& settings);
void run(std::vector<std::string> arguments, StatusBoard board);

}  // namespace UpdateWorker

}  // namespace zundel
