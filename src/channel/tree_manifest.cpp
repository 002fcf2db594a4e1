#include "channel/tree_manifest.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "base/fatal.h"
#include "base/try.h"
#include "channel/tree_reader.h"
#include "formats/json_access.h"
#include "formats/utf8.h"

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

// The most deflate data can expand: about 1032 to 1 (a run of one byte).
constexpr std::size_t kLargestExpansion = 1032;

// How much room to give the output at first: what the gzip trailer says the
// last member holds (its size modulo 2^32), one byte more so that an output
// of exactly that size is seen to end, never more than the input could
// expand to or than the limit.
std::size_t firstCapacity(std::string_view gzip) {
    std::size_t hint = std::size_t{1} << 16;
    if (gzip.size() >= 18) {
        const auto* trailer = reinterpret_cast<const unsigned char*>(gzip.data() + gzip.size() - 4);
        hint = (std::size_t{trailer[0]} | std::size_t{trailer[1]} << 8 | std::size_t{trailer[2]} << 16 |
                std::size_t{trailer[3]} << 24) +
               1;
    }
    const std::size_t expansion = gzip.size() > kTreeManifestLimit / kLargestExpansion
                                      ? kTreeManifestLimit
                                      : gzip.size() * kLargestExpansion + 64;
    return std::min({hint, expansion, kTreeManifestLimit});
}

}  // namespace

Result<std::string> TreeManifest::decompress(std::string_view gzip) {
    // The output goes straight into the string, which is never zero-filled.
    // When the trailer told its size (one member, as publishers write it),
    // the first room is the last: nothing is moved or copied.
    std::string output;
    std::size_t produced = 0;
    std::optional<Error> failure;
    bool finished = false;

    Inflater inflater;
    z_stream& stream = inflater.stream();
    std::size_t consumed = 0;  // input bytes handed to zlib so far
    // Inflates into data[produced, room) until the stream ends, fails, or the
    // room is full; returns how much of it holds output.
    auto inflateInto = [&](char* data, std::size_t room) {
        for (;;) {
            if (stream.avail_in == 0 && consumed < gzip.size()) {
                const std::size_t slice = std::min(kSlice, gzip.size() - consumed);
                stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data() + consumed));
                stream.avail_in = static_cast<uInt>(slice);
                consumed += slice;
            }
            if (produced == room) return produced;
            const std::size_t free = std::min(room - produced, kSlice);
            stream.next_out = reinterpret_cast<Bytef*>(data + produced);
            stream.avail_out = static_cast<uInt>(free);
            const int status = inflate(&stream, Z_NO_FLUSH);
            produced += free - stream.avail_out;
            // Once the limit is reached nothing after it counts, not even a
            // fault that zlib found in the same call (such as a checksum just
            // behind).
            if (produced == kTreeManifestLimit) {
                failure = Error("the tree manifest is too large");
                return produced;
            }
            if (status == Z_OK) continue;
            if (status == Z_STREAM_END) {
                if (stream.avail_in == 0 && consumed == gzip.size()) {
                    finished = true;
                    return produced;
                }
                // Another member follows; it must be a whole gzip member too.
                if (inflateReset(&stream) != Z_OK) fatal("zlib cannot restart decompressing");
                continue;
            }
            if (status == Z_BUF_ERROR) {
                // No progress was possible although there was room for
                // output: the input ran out before the stream ended.
                failure =
                    Error("the tree manifest is not gzip").because("the data ends before the end of the gzip stream");
            } else {
                failure = Error("the tree manifest is not gzip")
                              .because(stream.msg != nullptr ? stream.msg : "zlib error " + std::to_string(status));
            }
            return produced;
        }
    };
    for (std::size_t room = firstCapacity(gzip); !finished && !failure; room = std::min(2 * room, kTreeManifestLimit)) {
        output.resize_and_overwrite(room, inflateInto);
    }
    if (failure) return fail(std::move(*failure));
    return output;
}

namespace {

using treeReader::Kind;
using treeReader::RawEntry;

// The checks of one file, in their fixed order.
[[nodiscard]] Result<FileEntry> readEntry(RawEntry& raw) {
    if (!raw.isObject) return fail("manifest is not an object");
    if (raw.s == Kind::Absent) return fail("manifest has no s");
    if (raw.s != Kind::Number) return fail("s has the wrong type");
    FileEntry entry;
    entry.size = toU64Saturating(raw.size);
    if (!isRelativePath(raw.path)) return fail(raw.path + " is not a relative path");
    if (raw.h == Kind::Absent) return fail("manifest has no h");
    if (raw.h != Kind::String) return fail("h has the wrong type");
    auto digest = ZUNDEL_TRY(Sha256Digest::parse(raw.hash));
    entry.digest = digest;
    if (raw.e != Kind::Absent && raw.e != Kind::Boolean) return fail("e has the wrong type");
    entry.flagE = raw.e == Kind::Boolean && raw.flag;
    entry.path = std::move(raw.path);
    return entry;
}

}  // namespace

Result<TreeManifest> TreeManifest::parse(std::string_view bytes) {
    ZUNDEL_TRY_CONTEXT(checkUtf8(bytes), "the tree manifest is not UTF-8");
    treeReader::RawTree reader;
    if (!treeReader::readPlainTree(bytes, reader)) {
        ZUNDEL_TRY_CONTEXT(treeReader::readTreeEvents(bytes, reader), "the tree manifest is not JSON");
    }
    if (!reader.topIsObject) return fail("manifest is not an object");
    if (reader.version == Kind::Absent) return fail("manifest has no version");
    if (reader.version != Kind::Number) return fail("version has the wrong type");
    if (reader.files == Kind::Absent) return fail("manifest has no files");
    if (reader.files != Kind::Object) return fail("files has the wrong type");

    // Byte order of the paths (std::string compares as unsigned bytes, a prefix
    // first); of entries with the same path the last one counts.
    // Publishers usually write the files in that order already; then checking
    // the order is all the sorting there is.
    auto& raw = reader.entries;
    const auto byPath = [](const RawEntry& a, const RawEntry& b) { return a.path < b.path; };
    if (!std::is_sorted(raw.begin(), raw.end(), byPath)) std::stable_sort(raw.begin(), raw.end(), byPath);
    TreeManifest manifest;
    manifest.version = toI64Saturating(reader.versionValue);
    manifest.files.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i + 1 < raw.size() && raw[i + 1].path == raw[i].path) continue;
        auto entry = ZUNDEL_TRY(readEntry(raw[i]));
        manifest.files.push_back(std::move(entry));
    }
    return manifest;
}

}  // namespace zundel
