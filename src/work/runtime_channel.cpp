/*
 * Builds the addresses of one runtime's published files and fetches its manifest and version
 * number. Fetching the manifest returns it only once its signature and its contents have both been
 * accepted, while the version is a plain number read strictly from a small text file without a
 * signature check.
 */
#include "work/runtime_channel.h"

#include <charconv>

#include "base/try.h"
#include "formats/utf8.h"

namespace zundel {

RuntimeChannel::RuntimeChannel(std::string_view baseUrl, std::string_view jvmIdentifier,
                               std::string_view platformWord) {
    // The 9 is the fixed text added below: seven characters of "jvm.v1/" and two single slashes.
    url_.reserve(baseUrl.size() + jvmIdentifier.size() + platformWord.size() + 9);
    url_.append(baseUrl).append("jvm.v1/").append(jvmIdentifier).append("/").append(platformWord).append("/");
}

Result<DownloadedRuntime> RuntimeChannel::fetchManifest(const FetchSettings& fetch,
                                                        const std::vector<TrustedKey>& keys) const {
    DownloadedRuntime runtime;
    auto gzip = ZUNDEL_TRY(Fetcher::fetchDocument(fileUrl(runtimeFile::kManifest), fetch));
    auto signature = ZUNDEL_TRY(Fetcher::fetchDocument(fileUrl(runtimeFile::kSignatures), fetch));
    auto text = ZUNDEL_TRY(TreeManifest::decompress(gzip));
    // The signatures cover the decompressed text, so decompression comes first; parsing waits
    // until they have been verified. The compressed bytes are kept as fetched because
    // InstalledRuntime::isInstalledFrom compares them exactly.
    ZUNDEL_TRY(verifyDocument(text, signature, keys));
    auto manifest = ZUNDEL_TRY(TreeManifest::parse(text));
    runtime.gzip = std::move(gzip);
    runtime.signature = std::move(signature);
    runtime.manifest = std::move(manifest);
    return runtime;
}

Result<std::int64_t> RuntimeChannel::fetchVersion(const FetchSettings& fetch) const {
    auto body = ZUNDEL_TRY(Fetcher::fetchDocument(fileUrl(runtimeFile::kVersion), fetch));
    return parseRuntimeVersion(body);
}

Result<std::int64_t> parseRuntimeVersion(std::string_view body) {
    if (!checkUtf8(body)) return fail("version.txt is not text");
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!body.empty() && isSpace(body.front())) body.remove_prefix(1);
    while (!body.empty() && isSpace(body.back())) body.remove_suffix(1);
    std::string_view digits = body;
    // from_chars reads a "-" itself but not a "+".
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        // Without this check "+-5" would lose its plus and be read as -5.
        if (!digits.empty() && digits.front() == '-') return fail("version.txt is not a number");
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Both tests are needed: "12a" parses as 12 without an error but stops before the "a", while
    // empty text and a number beyond 64 bits set the error. " +42\n" passes and gives 42.
    if (error != std::errc() || end != digits.data() + digits.size()) return fail("version.txt is not a number");
    return value;
}

}  // namespace zundel
