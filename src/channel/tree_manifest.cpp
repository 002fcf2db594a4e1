#include "channel/tree_manifest.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "base/fatal.h"
#include "json/json_access.h"
#include "json/utf8.h"

namespace zundel {

namespace {

// zlib counts in 32-bit units; larger inputs are handed over in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

class Inflater {
public:
    Inflater() {
        // 16 + window bits: a gzip wrapper and nothing else (no raw zlib data).
        if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) fatal("zlib cannot start decompressing");
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
};

class Deflater {
public:
    explicit Deflater(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            fatal("zlib cannot start compressing");
        }
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
};

std::unexpected<Error> notGzip(std::string cause) {
    return fail(Error("the tree manifest is not gzip").because(std::move(cause)));
}

}  // namespace

Result<std::string> TreeManifest::decompress(std::string_view gzip) {
    Inflater inflater;
    z_stream& stream = inflater.stream();
    std::size_t consumed = 0;  // input bytes handed to zlib so far
    std::string output(std::min(kTreeManifestLimit, std::max<std::size_t>(std::size_t{1} << 16, 4 * gzip.size())),
                       '\0');
    std::size_t produced = 0;
    for (;;) {
        if (produced == kTreeManifestLimit) return fail("the tree manifest is too large");
        if (produced == output.size()) output.resize(std::min(kTreeManifestLimit, 2 * output.size()));
        if (stream.avail_in == 0 && consumed < gzip.size()) {
            const std::size_t slice = std::min(kSlice, gzip.size() - consumed);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data() + consumed));
            stream.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        const std::size_t room = std::min(kSlice, output.size() - produced);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (status == Z_OK) continue;
        if (status == Z_STREAM_END) {
            const bool moreInput = stream.avail_in > 0 || consumed < gzip.size();
            if (!moreInput) break;
            // Another member follows; it must be a whole gzip member too.
            if (inflateReset(&stream) != Z_OK) fatal("zlib cannot restart decompressing");
            continue;
        }
        if (status == Z_BUF_ERROR) {
            // No progress was possible although there was room for output:
            // the input ran out before the stream ended.
            return notGzip("the data ends before the end of the gzip stream");
        }
        return notGzip(stream.msg != nullptr ? stream.msg : "zlib error " + std::to_string(status));
    }
    if (produced == kTreeManifestLimit) return fail("the tree manifest is too large");
    output.resize(produced);
    output.shrink_to_fit();
    return output;
}

Result<TreeManifest> TreeManifest::parse(std::string_view bytes) {
    if (auto utf8 = checkUtf8(bytes); !utf8) {
        return fail(std::move(utf8.error()).context("the tree manifest is not UTF-8"));
    }
    auto document = parseJson(bytes);
    if (!document) return fail(std::move(document.error()).context("the tree manifest is not JSON"));

    TreeManifest manifest;
    auto version = requireNumber(*document, "version");
    if (!version) return fail(std::move(version.error()));
    manifest.version = toI64Saturating(*version);

    auto files = requireObject(*document, "files");
    if (!files) return fail(std::move(files.error()));
    manifest.files.reserve((*files)->size());
    for (const auto& [name, value] : **files) {
        FileEntry entry;
        auto size = requireNumber(value, "s");
        if (!size) return fail(std::move(size.error()));
        entry.size = toU64Saturating(*size);
        auto path = checkRelativePath(name);
        if (!path) return fail(std::move(path.error()));
        entry.path = std::move(*path);
        auto hash = requireString(value, "h");
        if (!hash) return fail(std::move(hash.error()));
        auto digest = Sha256Digest::parse(*hash);
        if (!digest) return fail(std::move(digest.error()));
        entry.digest = *digest;
        auto flag = optionalBool(value, "e");
        if (!flag) return fail(std::move(flag.error()));
        entry.flagE = flag->value_or(false);
        manifest.files.push_back(std::move(entry));
    }
    // std::string compares as unsigned bytes: UTF-8 byte order, a prefix first.
    std::stable_sort(manifest.files.begin(), manifest.files.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
    return manifest;
}

std::string gzipCompress(std::string_view bytes, int level) {
    if (level < 1 || level > 9) fatal("gzip compression level " + std::to_string(level) + " is not 1 to 9");
    Deflater deflater(level);
    z_stream& stream = deflater.stream();
    std::string output(deflateBound(&stream, static_cast<uLong>(std::min(bytes.size(), kSlice))) + 64, '\0');
    std::size_t consumed = 0;
    std::size_t produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && consumed < bytes.size()) {
            const std::size_t slice = std::min(kSlice, bytes.size() - consumed);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + consumed));
            stream.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        if (produced == output.size()) output.resize(2 * output.size());
        const std::size_t room = std::min(kSlice, output.size() - produced);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        stream.avail_out = static_cast<uInt>(room);
        const int flush = consumed == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
        const int status = deflate(&stream, flush);
        produced += room - stream.avail_out;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) fatal("zlib failed while compressing");
    }
    output.resize(produced);
    return output;
}

}  // namespace zundel
