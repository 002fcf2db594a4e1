// TreeManifest::decompress and TreeManifest::parse. The first input byte
// chooses what the rest is: gzip data taken as it is, or a manifest text that
// is compressed first (so that the reader is reached for every input).
// decompress is compared with a plain zlib loop over the same bytes, and must
// give back what gzipCompress was given; parse (a reader of parser events) is
// compared with a reading worked out step by step over the JSON value tree.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "channel/tree_manifest.h"
#include "formats/json_access.h"
#include "formats/utf8.h"
#include "support/fuzz_support.h"

namespace {

using namespace zundel;

// gzip members one after another, each whole; nothing else. Empty input is
// no gzip data.
std::optional<std::string> referenceGunzip(std::string_view gzip) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    stream.avail_in = static_cast<uInt>(gzip.size());
    char buffer[4096];
    bool ok = false;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0) {
                ok = true;
                break;
            }
            inflateReset(&stream);
            continue;
        }
        if (status != Z_OK) break;  // includes running out of input
    }
    inflateEnd(&stream);
    if (!ok) return std::nullopt;
    return out;
}

struct Expected {
    std::string failure;  // empty when read
    TreeManifest manifest;
};

Expected expectedTree(std::string_view bytes) {
    auto refuse = [](std::string message) { return Expected{std::move(message), {}}; };
    if (!checkUtf8(bytes)) return refuse("the tree manifest is not UTF-8");
    const auto parsed = parseJson(bytes);
    if (!parsed) return refuse("the tree manifest is not JSON");
    Expected out;
    auto version = requireNumber(*parsed, "version");
    if (!version) return refuse(version.error().outermost());
    out.manifest.version = toI64Saturating(*version);
    auto files = requireObject(*parsed, "files");
    if (!files) return refuse(files.error().outermost());
    // The value tree keeps the last of repeated names and hands members out
    // in the byte order of their names: the order of the result.
    for (const auto& [path, value] : **files) {
        FileEntry entry;
        auto size = requireNumber(value, "s");
        if (!size) return refuse(size.error().outermost());
        entry.size = toU64Saturating(*size);
        if (!checkRelativePath(path)) return refuse(path + " is not a relative path");
        entry.path = path;
        auto hash = requireString(value, "h");
        if (!hash) return refuse(hash.error().outermost());
        auto digest = Sha256Digest::parse(*hash);
        if (!digest) return refuse(digest.error().outermost());
        entry.digest = *digest;
        auto flag = optionalBool(value, "e");
        if (!flag) return refuse(flag.error().outermost());
        entry.flagE = flag->value_or(false);
        out.manifest.files.push_back(std::move(entry));
    }
    return out;
}

void checkParse(std::string_view text) {
    const auto parsed = TreeManifest::parse(text);
    const Expected expected = expectedTree(text);
    if (!expected.failure.empty()) {
        FUZZ_CHECK(!parsed.has_value());
        FUZZ_CHECK_EQ(parsed.error().outermost(), expected.failure);
        return;
    }
    if (!parsed) FUZZ_CHECK_EQ(fuzz::chainOf(parsed.error()), std::string("(read)"));
    FUZZ_CHECK_EQ(parsed->version, expected.manifest.version);
    FUZZ_CHECK_EQ(parsed->files.size(), expected.manifest.files.size());
    FUZZ_CHECK(parsed->files == expected.manifest.files);
    for (std::size_t i = 1; i < parsed->files.size(); ++i) {
        FUZZ_CHECK(parsed->files[i - 1].path < parsed->files[i].path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        // A text: compressed at a level from the first byte, it comes back whole.
        const std::string gzip = gzipCompress(rest, 1 + (data[0] >> 1) % 9);
        const auto text = TreeManifest::decompress(gzip);
        if (!text) FUZZ_CHECK_EQ(fuzz::chainOf(text.error()), std::string("(decompressed)"));
        FUZZ_CHECK_EQ(*text, std::string(rest));
        checkParse(*text);
        return 0;
    }
    const auto text = TreeManifest::decompress(rest);
    const auto expected = referenceGunzip(rest);
    if (!expected) {
        FUZZ_CHECK(!text.has_value());
        FUZZ_CHECK_EQ(text.error().outermost(), std::string("the tree manifest is not gzip"));
        FUZZ_CHECK_EQ(text.error().messages().size(), std::size_t{2});
        return 0;
    }
    if (expected->size() >= kTreeManifestLimit) {
        FUZZ_CHECK(!text.has_value());
        FUZZ_CHECK_EQ(text.error().outermost(), std::string("the tree manifest is too large"));
        return 0;
    }
    if (!text) FUZZ_CHECK_EQ(fuzz::chainOf(text.error()), std::string("(decompressed)"));
    FUZZ_CHECK(*text == *expected);
    checkParse(*text);
    return 0;
}
