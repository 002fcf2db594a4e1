// A Java runtime installed in its own folder of the per-user directory: its
// files, and beside them copies of the tree manifest and signatures it was
// installed from. The manifest copy is written after the files are complete
// and removed before an install begins, so a folder that holds it holds a
// finished install.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "board/status_board.h"
#include "channel/signed_document.h"
#include "digest/sha256.h"
#include "store/fetcher.h"
#include "store/sync.h"
#include "work/runtime_channel.h"

namespace zundel {

class InstalledRuntime {
public:
    explicit InstalledRuntime(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }

    // The Java program in it (see `findJava`).
    std::optional<std::filesystem::path> java() const;

    // The stored tree manifest, decompressed, with its signatures verified.
    [[nodiscard]] Result<std::string> verifiedManifest(const std::vector<TrustedKey>& keys) const;

    // The local check: whether this runtime can be used without downloading.
    // It must hold a Java program and a verified manifest; then, unless
    // `noVersionCheck`, either that manifest's SHA-256 equals `pin` or its
    // version equals the one `channel` publishes now. Every failure is silent
    // and means no.
    bool isCurrent(const RuntimeChannel& channel, const std::optional<Sha256Digest>& pin, bool noVersionCheck,
                   const std::vector<TrustedKey>& keys, const FetchSettings& fetch) const;

    // Whether a finished install is here (its manifest copy exists).
    bool isFinished() const;

    // Whether it was installed from exactly this compressed manifest.
    bool isInstalledFrom(std::string_view gzip) const;

    // Installs `runtime` from `channel`: the manifest copy removed first, the
    // retired runtime folder emptied, the tree synchronised, and the manifest
    // files stored last. Returns the Java program.
    [[nodiscard]] Result<std::filesystem::path> install(const DownloadedRuntime& runtime,
                                                        const std::optional<std::string>& extraSignature,
                                                        const RuntimeChannel& channel,
                                                        const std::filesystem::path& retiredDirectory,
                                                        const StatusBoard& board, const SyncSettings& sync) const;

private:
    std::filesystem::path file(std::string_view name) const { return directory_ / name; }

    std::filesystem::path directory_;
};

}  // namespace zundel
