#include "work/installed_runtime.h"

#include "base/try.h"
#include "base/whole_file.h"
#include "board/status_lines.h"
#include "channel/tree_manifest.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/tree_files.h"
#include "work/java.h"

namespace zundel {

namespace fs = std::filesystem;

std::optional<fs::path> InstalledRuntime::java() const { return findJava(directory_); }

Result<std::string> InstalledRuntime::verifiedManifest(const std::vector<TrustedKey>& keys) const {
    auto gzip = ZUNDEL_TRY(readWholeFile(file(runtimeFile::kManifest)));
    auto signature = ZUNDEL_TRY(readWholeFile(file(runtimeFile::kSignatures)));
    auto text = ZUNDEL_TRY(TreeManifest::decompress(gzip));
    ZUNDEL_TRY(verifyDocument(text, signature, keys));
    return text;
}

bool InstalledRuntime::isCurrent(const RuntimeChannel& channel, const std::optional<Sha256Digest>& pin,
                                 bool noVersionCheck, const std::vector<TrustedKey>& keys,
                                 const FetchSettings& fetch) const {
    if (!java()) return false;
    auto text = verifiedManifest(keys);
    if (!text) return false;
    if (noVersionCheck) return true;
    if (pin && sha256(*text) == *pin) return true;
    auto version = channel.fetchVersion(fetch);
    if (!version) return false;
    auto installed = TreeManifest::parse(*text);
    return installed && installed->version == *version;
}

bool InstalledRuntime::isFinished() const {
    return platform::isRegularFile(file(runtimeFile::kManifest));
}

bool InstalledRuntime::isInstalledFrom(std::string_view gzip) const {
    auto installed = readWholeFile(file(runtimeFile::kManifest));
    return installed && *installed == gzip;
}

Result<fs::path> InstalledRuntime::install(const DownloadedRuntime& runtime,
                                           const std::optional<std::string>& extraSignature,
                                           const RuntimeChannel& channel, const fs::path& retiredDirectory,
                                           const StatusBoard& board, const SyncSettings& sync) const {
    // The tree manifest goes first and comes back last, so that an
    // interrupted install is never taken for a finished one.
    const fs::path manifestPath = file(runtimeFile::kManifest);
    platform::removeFileOrLink(manifestPath);
    platform::removeTree(retiredDirectory);
    ZUNDEL_TRY(syncTree(runtime.manifest.files, directory_, channel.objectsUrl(), ObjectAddressing::ByDigest,
                        statusLine::javaRuntimeLabel, board, sync));
    auto java = this->java();
    if (!java) return fail("the installed runtime holds no java");
    // The signature files are written without failing the install: the
    // manifest written last is what marks the runtime installed. An install
    // left without its signature fails the next start's local check, which
    // then fetches the runtime's manifest again, finds it the same as the
    // installed one and uses the installed runtime; the extra signature is
    // kept only for others to read.
    if (extraSignature) static_cast<void>(writeWholeFile(file(runtimeFile::kExtraSignature), *extraSignature));
    static_cast<void>(writeWholeFile(file(runtimeFile::kSignatures), runtime.signature));
    ZUNDEL_TRY_CONTEXT(writeWholeFile(manifestPath, runtime.gzip), "writing " + platform::pathText(manifestPath));
    return *java;
}

}  // namespace zundel
