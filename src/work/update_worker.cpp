#include "work/update_worker.h"

#include <charconv>
#include <optional>

#include "base/build_settings.h"
#include "base/locations.h"
#include "base/log_file.h"
#include "base/try.h"
#include "board/status_lines.h"
#include "channel/channel_manifest.h"
#include "channel/tree_manifest.h"
#include "json/sha256.h"
#include "json/utf8.h"
#include "platform/directory_lock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/tree_files.h"
#include "work/java.h"

namespace zundel {

namespace {

namespace fs = std::filesystem;

// The whole content of a file, or the operating system's error.
Result<std::string> readWholeFile(const fs::path& path) {
    std::error_code error;
    auto file = platform::InputFile::open(path, error);
    if (!file) return fail(platform::errorText(error));
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = file->read(buffer, sizeof buffer, error);
        if (error) return fail(platform::errorText(error));
        if (got == 0) return content;
        content.append(buffer, got);
    }
}

// Writes `bytes` to `path`, replacing it only once they are all on disk, so
// that an interrupted write never leaves a cut file in its place.
Status writeWholeFile(const fs::path& path, std::string_view bytes) {
    fs::path::string_type staging = path.native();
    staging += fs::path(".new").native();
    const fs::path stagingPath(std::move(staging));
    std::error_code error;
    auto file = platform::OutputFile::create(stagingPath, error);
    if (!file) return fail(platform::errorText(error));
    error = file->write(bytes);
    if (!error) error = file->close();
    file.reset();
    if (!error) error = platform::replaceFile(stagingPath, path);
    if (error) {
        platform::removeFileOrLink(stagingPath);
        return fail(platform::errorText(error));
    }
    return {};
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One run at a time works in the per-user directory: a second copy (a double
// click, two shortcuts fired together) waits here, saying so, until the first
// has finished, and then finds its work done. The lock is the system's, so a
// copy that was killed or crashed never leaves it taken.
Result<std::unique_ptr<platform::DirectoryLock>> takeUpdateLock(const fs::path& commonDirectory,
                                                                const StatusBoard& board) {
    std::error_code error;
    auto lock = platform::DirectoryLock::tryTake(commonDirectory, error);
    if (!lock && !error) {
        board.setStatus(std::string(statusLine::waitingForOtherCopy));
        lock = platform::DirectoryLock::take(commonDirectory, error);
    }
    if (!lock) {
        return fail(Error::chain({"locking " + platform::pathText(commonDirectory), platform::errorText(error)}));
    }
    return lock;
}

// The installed runtime's manifest files, read and checked: the tree manifest
// decompressed and its signature verified.
Result<std::string> verifiedInstalledManifest(const fs::path& runtimeDirectory, const WorkerSettings& settings) {
    auto gzip = ZUNDEL_TRY(readWholeFile(runtimeDirectory / "manifest.json.gz"));
    auto signature = ZUNDEL_TRY(readWholeFile(runtimeDirectory / "manifest.sig.json"));
    auto text = ZUNDEL_TRY(TreeManifest::decompress(gzip));
    ZUNDEL_TRY(verifyDocument(text, signature, settings.keys));
    return text;
}

// The local check: whether the installed runtime can be used without downloading.
// Every failure is silent and means no.
bool installedRuntimeIsCurrent(const fs::path& runtimeDirectory, const std::string& runtimeUrl,
                               const std::optional<Sha256Digest>& pin, bool noVersionCheck,
                               const WorkerSettings& settings) {
    if (!findJava(runtimeDirectory)) return false;
    auto text = verifiedInstalledManifest(runtimeDirectory, settings);
    if (!text) return false;
    if (noVersionCheck) return true;
    if (pin && sha256(*text) == *pin) return true;
    auto body = Fetcher::fetchDocument(runtimeUrl + "version.txt", settings.documentFetch);
    if (!body) return false;
    auto version = UpdateWorker::parseRuntimeVersion(*body);
    if (!version) return false;
    auto installed = TreeManifest::parse(*text);
    return installed && installed->version == *version;
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

struct DownloadedRuntime {
    std::string gzip;
    std::string signature;
    TreeManifest manifest;
};

// Fetching and checking the runtime's tree manifest; any error goes to the
// fallback.
Result<DownloadedRuntime> downloadRuntimeManifest(const std::string& runtimeUrl, const WorkerSettings& settings) {
    DownloadedRuntime runtime;
    auto gzip = ZUNDEL_TRY(Fetcher::fetchDocument(runtimeUrl + "manifest.json.gz", settings.documentFetch));
    auto signature = ZUNDEL_TRY(Fetcher::fetchDocument(runtimeUrl + "manifest.sig.json", settings.documentFetch));
    auto text = ZUNDEL_TRY(TreeManifest::decompress(gzip));
    ZUNDEL_TRY(verifyDocument(text, signature, settings.keys));
    auto manifest = ZUNDEL_TRY(TreeManifest::parse(text));
    runtime.gzip = std::move(gzip);
    runtime.signature = std::move(signature);
    runtime.manifest = std::move(manifest);
    return runtime;
}

// The runtime phase, from the runtime the channel manifest names to its Java
// program: the local check; when it fails, the tree manifest fetched and
// verified (with an installed runtime as the fallback when that fails), and
// the runtime installed from it unless the installed one is already it.
// Returns the Java program, or the error that ends the run.
Result<fs::path> ensureRuntime(const fs::path& commonDirectory, const ChannelManifest& manifest,
                               const StatusBoard& board, const WorkerSettings& settings) {
    const fs::path runtimeDirectory = Locations::runtimeDirectory(commonDirectory, manifest.jvmIdentifier);
    const std::string runtimeUrl = replaceAll(replaceAll(settings.baseUrl + "jvm.v1/{jvm}/{platform}/", "{jvm}",
                                                         manifest.jvmIdentifier),
                                              "{platform}", settings.platformWord);
    board.setStatus(std::string(statusLine::checkingJavaRuntime));

    std::optional<Sha256Digest> pin;
    if (auto found = manifest.jvmManifestHash.find(settings.platformWord); found != manifest.jvmManifestHash.end())
        pin = found->second;
    const bool noVersionCheck = manifest.jvmNoVersionCheck;
    if ((pin || noVersionCheck) &&
        installedRuntimeIsCurrent(runtimeDirectory, runtimeUrl, pin, noVersionCheck, settings)) {
        if (auto java = findJava(runtimeDirectory)) return *java;
    }

    auto downloaded = downloadRuntimeManifest(runtimeUrl, settings);
    if (!downloaded) {
        // Fallback: an installed runtime whose manifest was written after its
        // files were complete.
        if (isRegularFile(runtimeDirectory / "manifest.json.gz")) {
            if (auto java = findJava(runtimeDirectory)) return *java;
        }
        return fail("среда недоступна (" + downloaded.error().logText() + "), а установленной нет");
    }

    auto extraSignature = Fetcher::fetchDocument(runtimeUrl + "manifest.json.sig", settings.documentFetch);

    const fs::path gzipPath = runtimeDirectory / "manifest.json.gz";
    if (auto installed = readWholeFile(gzipPath); installed && *installed == downloaded->gzip) {
        if (auto java = findJava(runtimeDirectory)) return *java;
    }

    // Install. The tree manifest goes first and comes back last, so that an
    // interrupted install is never taken for a finished one.
    platform::removeFileOrLink(gzipPath);
    std::error_code ignored;
    fs::remove_all(Locations::retiredRuntimeDirectory(commonDirectory), ignored);
    ZUNDEL_TRY(syncTree(downloaded->manifest.files, runtimeDirectory, runtimeUrl + "files/", ObjectAddressing::ByDigest,
                        statusLine::javaRuntimeLabel, board, settings.sync));
    auto java = findJava(runtimeDirectory);
    if (!java) return fail("the installed runtime holds no java");
    if (extraSignature) (void)writeWholeFile(runtimeDirectory / "manifest.json.sig", *extraSignature);
    (void)writeWholeFile(runtimeDirectory / "manifest.sig.json", downloaded->signature);
    ZUNDEL_TRY_CONTEXT(writeWholeFile(gzipPath, downloaded->gzip), "writing " + platform::pathText(gzipPath));
    return *java;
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

Result<std::int64_t> parseRuntimeVersion(std::string_view body) {
    if (!checkUtf8(body)) return fail("version.txt is not text");
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!body.empty() && isSpace(body.front())) body.remove_prefix(1);
    while (!body.empty() && isSpace(body.back())) body.remove_suffix(1);
    std::string_view digits = body;
    // from_chars reads a "-" itself but not a "+".
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') return fail("version.txt is not a number");
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return fail("version.txt is not a number");
    return value;
}

Status updateAndStart(const std::vector<std::string>& arguments, const StatusBoard& board,
                      const WorkerSettings& settings) {
    auto common = ZUNDEL_TRY(Locations::commonDirectory());
    const fs::path launcherFiles = Locations::launcherFilesDirectory(common);
    const fs::path storedManifest = Locations::storedManifestPath(common);
    const std::string launcherUrl = settings.baseUrl + "launcher.v1/";

    // Held until the launcher has been started.
    auto lock = ZUNDEL_TRY(takeUpdateLock(common, board));

    board.setStatus(std::string(statusLine::checkingForUpdates));

    std::optional<ChannelManifest> manifest;
    auto document = Fetcher::fetchDocument(launcherUrl + "manifest.json", settings.documentFetch);
    Result<ChannelManifest> online = document ? ChannelManifest::fromEnvelope(*document, settings.keys)
                                              : Result<ChannelManifest>(std::unexpected(document.error()));
    if (online) {
        ZUNDEL_TRY(syncTree(online->files, launcherFiles, launcherUrl + "files/", ObjectAddressing::ByPath,
                            statusLine::launcherLabel, board, settings.sync));
        (void)writeWholeFile(storedManifest, *document);
        manifest = std::move(*online);
    } else {
        board.setStatus(std::string(statusLine::serverUnavailable));
        const std::string unreachable = "сервер недоступен (" + online.error().logText() + "), а локальной копии нет";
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

void run(std::vector<std::string> arguments, StatusBoard board, const WorkerSettings& settings) {
    Status result = updateAndStart(arguments, board, settings);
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
