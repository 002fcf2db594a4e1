// Where a Java runtime is published: one folder per runtime and platform,
// "jvm.v1/<runtime>/<platform>/" under the distribution's base URL, holding
// the runtime's tree manifest, its signatures, its version number and its
// files by digest. An installed runtime keeps copies of the manifest files
// under the same names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "channel/signed_document.h"
#include "channel/tree_manifest.h"
#include "store/fetcher.h"

namespace zundel {

namespace runtimeFile {
// The tree manifest, gzip-compressed.
inline constexpr std::string_view kManifest = "manifest.json.gz";
// The signature document over the manifest's JSON text.
inline constexpr std::string_view kSignatures = "manifest.sig.json";
// An additional signature file: fetched and stored, never checked.
inline constexpr std::string_view kExtraSignature = "manifest.json.sig";
// The published tree's version number.
inline constexpr std::string_view kVersion = "version.txt";
}  // namespace runtimeFile

// A runtime's tree manifest as fetched: the bytes to store beside the
// installed runtime, and the manifest they were checked to hold.
struct DownloadedRuntime {
    std::string gzip;
    std::string signature;
    TreeManifest manifest;
};

class RuntimeChannel {
public:
    // `baseUrl` ends in "/"; `jvmIdentifier` is the channel manifest's
    // checked relative path; `platformWord` is the build's platform.
    RuntimeChannel(std::string_view baseUrl, std::string_view jvmIdentifier, std::string_view platformWord);

    // The runtime's folder, ending in "/".
    const std::string& url() const { return url_; }
    std::string fileUrl(std::string_view name) const { return url_ + std::string(name); }
    // Where the files are, by digest.
    std::string objectsUrl() const { return url_ + "files/"; }

    // The tree manifest and its signatures, fetched, decompressed, verified
    // against `keys` and parsed.
    [[nodiscard]] Result<DownloadedRuntime> fetchManifest(const FetchSettings& fetch,
                                                          const std::vector<TrustedKey>& keys) const;
    // The published version number.
    [[nodiscard]] Result<std::int64_t> fetchVersion(const FetchSettings& fetch) const;

private:
    std::string url_;
};

// "version.txt": UTF-8, trimmed of white space, a signed 64-bit decimal with
// an optional leading "+" or "-".
[[nodiscard]] Result<std::int64_t> parseRuntimeVersion(std::string_view body);

}  // namespace zundel
