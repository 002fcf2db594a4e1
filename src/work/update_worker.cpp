#include "work/update_worker.h"

#include <optional>

#include "base/build_settings.h"
#include "base/locations.h"
#include "base/log_file.h"
#include "base/try.h"
#include "base/whole_file.h"
#include "board/status_lines.h"
#include "channel/channel_manifest.h"
#include "platform/directory_lock.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "work/installed_runtime.h"
#include "work/runtime_channel.h"
#include "work/texts.h"

namespace zundel {

namespace {

namespace fs = std::filesystem;

// The launcher channel: its signed channel manifest and its files by path,
// under the distribution's base URL.
constexpr std::string_view kLauncherChannel = "launcher.v1/";
constexpr std::string_view kLauncherManifest = "manifest.json";
constexpr std::string_view kLauncherObjects = "files/";

// One run at a time works in the per-user directory: a second copy (a double
// click, two shortcuts fired together) waits here, saying so, until the first
// has finished, and then finds its work done. The lock is the system's, so a
// copy that was killed or crashed never leaves it taken.
struct UpdateLock {
    std::unique_ptr<platform::DirectoryLock> lock;
    // Whether another copy held it first.
    bool waited = false;
};

[[nodiscard]] Result<UpdateLock> takeUpdateLock(const fs::path& commonDirectory, const StatusBoard& board) {
    std::error_code error;
    UpdateLock taken{platform::DirectoryLock::tryTake(commonDirectory, error)};
    if (!taken.lock && !error) {
        board.setStatus(std::string(statusLine::waitingForOtherCopy));
        taken.lock = platform::DirectoryLock::take(commonDirectory, error);
        taken.waited = true;
    }
    if (!taken.lock) {
        return fail(Error::chain({"locking " + platform::pathText(commonDirectory), platform::errorText(error)}));
    }
    return taken;
}

std::string channelDocumentUrl(const WorkerSettings& settings) {
    return settings.baseUrl + std::string(kLauncherChannel) + std::string(kLauncherManifest);
}

// The runtime phase, from the runtime the channel manifest names to its Java
// program: the local check; when it fails, the tree manifest fetched and
// verified (with a finished install as the fallback when that fails), and
// the runtime installed from it unless the installed one is already it.
// Returns the Java program, or the error that ends the run.
[[nodiscard]] Result<fs::path> ensureRuntime(const fs::path& commonDirectory, const ChannelManifest& manifest,
                                             const StatusBoard& board, const WorkerSettings& settings) {
    const RuntimeChannel channel(settings.baseUrl, manifest.jvmIdentifier, settings.platformWord);
    const InstalledRuntime installed(Locations::runtimeDirectory(commonDirectory, manifest.jvmIdentifier));
    board.setStatus(std::string(statusLine::checkingJavaRuntime));

    std::optional<Sha256Digest> pin;
    if (auto found = manifest.jvmManifestHash.find(settings.platformWord); found != manifest.jvmManifestHash.end())
        pin = found->second;
    const bool noVersionCheck = manifest.jvmNoVersionCheck;
    if ((pin || noVersionCheck) &&
        installed.isCurrent(channel, pin, noVersionCheck, settings.keys, settings.documentFetch)) {
        if (auto java = installed.java()) return *java;
    }

    auto downloaded = channel.fetchManifest(settings.documentFetch, settings.keys);
    if (!downloaded) {
        // Fallback: an installed runtime whose manifest was written after its
        // files were complete.
        if (installed.isFinished()) {
            if (auto java = installed.java()) return *java;
        }
        return fail(workTexts::runtimeUnavailableNoneInstalled(downloaded.error().logText()));
    }

    std::optional<std::string> extraSignature;
    if (auto fetched = Fetcher::fetchDocument(channel.fileUrl(runtimeFile::kExtraSignature), settings.documentFetch))
        extraSignature = std::move(*fetched);

    if (installed.isInstalledFrom(downloaded->gzip)) {
        if (auto java = installed.java()) return *java;
    }
    return installed.install(*downloaded, extraSignature, channel, Locations::retiredRuntimeDirectory(commonDirectory),
                             board, settings.sync);
}

}  // namespace

WorkerSettings WorkerSettings::builtIn() {
    WorkerSettings settings;
    settings.baseUrl = std::string(settings::kDistributionBaseUrl);
    settings.keys = trustedKeys();
    settings.documentFetch = FetchSettings::forProfile(FetchProfile::Document);
    settings.platformWord = std::string(settings::kPlatformWord);
    settings.startLauncher = [](const fs::path& java, const fs::path& common, const fs::path& files,
                                const std::vector<CommandLine>& commands, const std::vector<std::string>& arguments) {
        return zundel::startLauncher(java, common, files, commands, arguments);
    };
    return settings;
}

namespace UpdateWorker {

DocumentPrefetch prefetchChannelDocument(const WorkerSettings& settings) {
    return DocumentPrefetch::start(channelDocumentUrl(settings), settings.documentFetch);
}

Status updateAndStart(const std::vector<std::string>& arguments, const StatusBoard& board,
                      const WorkerSettings& settings, const DocumentPrefetch* prefetched) {
    auto common = ZUNDEL_TRY(Locations::commonDirectory());
    const fs::path launcherFiles = Locations::launcherFilesDirectory(common);
    const fs::path storedManifest = Locations::storedManifestPath(common);
    const std::string launcherUrl = settings.baseUrl + std::string(kLauncherChannel);

    // Held until the launcher has been started.
    auto lock = ZUNDEL_TRY(takeUpdateLock(common, board));

    board.setStatus(std::string(statusLine::checkingForUpdates));

    std::optional<ChannelManifest> manifest;
    const std::string documentUrl = channelDocumentUrl(settings);
    const bool takePrefetched = prefetched != nullptr && !lock.waited && prefetched->url() == documentUrl;
    auto document = takePrefetched ? prefetched->take() : Fetcher::fetchDocument(documentUrl, settings.documentFetch);
    Result<ChannelManifest> online = document ? ChannelManifest::fromEnvelope(*document, settings.keys)
                                              : Result<ChannelManifest>(std::unexpected(document.error()));
    if (online) {
        ZUNDEL_TRY(syncTree(online->files, launcherFiles, launcherUrl + std::string(kLauncherObjects),
                            ObjectAddressing::ByPath, statusLine::launcherLabel, board, settings.sync));
        // The stored copy serves later starts without the server; one that
        // cannot be written does not stop this start.
        static_cast<void>(writeWholeFile(storedManifest, *document));
        manifest = std::move(*online);
    } else {
        board.setStatus(std::string(statusLine::serverUnavailable));
        const std::string unreachable = workTexts::serverUnreachableNoLocalCopy(online.error().logText());
        auto stored = readWholeFile(storedManifest);
        if (!stored) return fail(std::move(stored.error()).context("no stored manifest").context(unreachable));
        auto offline = ZUNDEL_TRY_CONTEXT(ChannelManifest::fromEnvelope(*stored, settings.keys), unreachable);
        // The launcher starts from the files as they are, so they must be the
        // ones this verified manifest names: a synchronisation that stopped
        // half-way leaves new files beside old ones, while the stored manifest
        // is replaced only after one has finished.
        for (const FileEntry& entry : offline.files) {
            const fs::path path = entryFullPath(launcherFiles, entry.path);
            if (!Store::isUpToDate(path, entry.digest, entry.size)) {
                return fail(
                    Error(platform::pathText(path) + " does not match the stored manifest").context(unreachable));
            }
        }
        manifest = std::move(offline);
    }

    auto java = ZUNDEL_TRY(ensureRuntime(common, *manifest, board, settings));

    board.setStatus(std::string(statusLine::startingLauncher));
    return settings.startLauncher(java, common, launcherFiles, manifest->commandLines, arguments);
}

void run(std::vector<std::string> arguments, StatusBoard board, const WorkerSettings& settings,
         const DocumentPrefetch* prefetched) {
    Status result = updateAndStart(arguments, board, settings, prefetched);
    if (result) {
        board.finish(RunOutcome::Success{});
        return;
    }
    LogFile::append(result.error().logText());
    board.finish(RunOutcome::Failure{result.error().detailText()});
}

void run(std::vector<std::string> arguments, StatusBoard board) {
    run(std::move(arguments), std::move(board), WorkerSettings::builtIn());
}

}  // namespace UpdateWorker

}  // namespace zundel
