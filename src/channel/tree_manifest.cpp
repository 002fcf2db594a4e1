#include "channel/tree_manifest.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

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
    // The output goes into blocks (growing from 64 KiB to 4 MiB) that are
    // never zero-filled or moved, and is joined once at the end.
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size;
    };
    std::vector<Block> blocks;
    std::size_t produced = 0;   // bytes written so far
    std::size_t allocated = 0;  // bytes in all blocks

    Inflater inflater;
    z_stream& stream = inflater.stream();
    std::size_t consumed = 0;  // input bytes handed to zlib so far
    for (;;) {
        if (produced == allocated) {
            const std::size_t wanted =
                blocks.empty() ? std::size_t{1} << 16 : std::min(2 * blocks.back().size, std::size_t{1} << 22);
            const std::size_t size = std::min(wanted, kTreeManifestLimit - allocated);
            blocks.push_back(Block{std::unique_ptr<char[]>(new char[size]), size});
            allocated += size;
        }
        if (stream.avail_in == 0 && consumed < gzip.size()) {
            const std::size_t slice = std::min(kSlice, gzip.size() - consumed);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data() + consumed));
            stream.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        const std::size_t room = allocated - produced;
        stream.next_out = reinterpret_cast<Bytef*>(blocks.back().data.get() + (blocks.back().size - room));
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        // Once the limit is reached nothing after it counts, not even a fault
        // that zlib found in the same call (such as a checksum just behind).
        if (produced == kTreeManifestLimit) return fail("the tree manifest is too large");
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
    std::string output(produced, '\0');
    std::size_t at = 0;
    for (const Block& block : blocks) {
        const std::size_t part = std::min(block.size, produced - at);
        std::memcpy(output.data() + at, block.data.get(), part);
        at += part;
    }
    return output;
}

namespace {

// A tree manifest may hold hundreds of thousands of files, so it is read as a
// stream of parser events straight into plain records, without the parser's
// value tree (several times faster, a fraction of the memory). The records
// keep just what the checks need, and the checks then run exactly as over a
// value tree: repeated member names keep the last value, and the files are
// visited in the byte order of their paths.

enum class Kind : std::uint8_t { Absent, Null, Boolean, Number, String, Array, Object };

struct RawEntry {
    std::string path;
    bool isObject = false;
    Kind s = Kind::Absent;
    double size = 0;
    Kind h = Kind::Absent;
    std::string hash;
    Kind e = Kind::Absent;
    bool flag = false;
};

class TreeReader final : public JsonEvents {
public:
    bool topIsObject = false;
    Kind version = Kind::Absent;
    double versionValue = 0;
    Kind files = Kind::Absent;
    std::vector<RawEntry> entries;

    bool null() override { return scalar(Kind::Null); }
    bool boolean(bool value) override {
        scalar(Kind::Boolean);
        if (RawEntry* entry = entryMember("e")) entry->flag = value;
        return true;
    }
    bool number_integer(number_integer_t value) override { return number(static_cast<double>(value)); }
    bool number_unsigned(number_unsigned_t value) override { return number(static_cast<double>(value)); }
    bool number_float(number_float_t value, const string_t&) override { return number(value); }
    bool string(string_t& value) override {
        scalar(Kind::String);
        if (RawEntry* entry = entryMember("h")) entry->hash = std::move(value);
        return true;
    }
    bool binary(binary_t&) override { return scalar(Kind::Null); }  // JSON text has no binary values
    bool start_object(std::size_t) override {
        frames_.push_back(place(Kind::Object));
        return true;
    }
    bool end_object() override {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        place(Kind::Array);
        frames_.push_back(Frame::Ignored);
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        return true;
    }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }

private:
    // What the object or array being read is to the tree manifest.
    enum class Frame : std::uint8_t { Top, Files, Entry, Ignored };

    // Records a value of `kind` where it belongs (the member named key_ of the
    // innermost object) and says what it is when it is an object.
    Frame place(Kind kind) {
        if (frames_.empty()) {
            topIsObject = kind == Kind::Object;
            return Frame::Top;
        }
        switch (frames_.back()) {
            case Frame::Top:
                if (key_ == "version") {
                    version = kind;
                } else if (key_ == "files") {
                    files = kind;
                    entries.clear();  // a repeated "files" keeps only the last
                    return Frame::Files;
                }
                return Frame::Ignored;
            case Frame::Files:
                entries.push_back(RawEntry{std::move(key_), kind == Kind::Object});
                return Frame::Entry;
            case Frame::Entry:
                if (key_ == "s")
                    entries.back().s = kind;
                else if (key_ == "h")
                    entries.back().h = kind;
                else if (key_ == "e")
                    entries.back().e = kind;
                return Frame::Ignored;
            case Frame::Ignored:
                return Frame::Ignored;
        }
        return Frame::Ignored;
    }

    bool scalar(Kind kind) {
        place(kind);
        return true;
    }

    bool number(double value) {
        place(Kind::Number);
        if (!frames_.empty() && frames_.back() == Frame::Top && key_ == "version") versionValue = value;
        if (RawEntry* entry = entryMember("s")) entry->size = value;
        return true;
    }

    // The entry whose member `name` the scalar just placed was, if it was.
    RawEntry* entryMember(std::string_view name) {
        if (frames_.empty() || frames_.back() != Frame::Entry || key_ != name) return nullptr;
        return &entries.back();
    }

    std::vector<Frame> frames_;
    std::string key_;
};

// The checks of one file, in their fixed order.
Result<FileEntry> readEntry(RawEntry& raw) {
    if (!raw.isObject) return fail("manifest is not an object");
    if (raw.s == Kind::Absent) return fail("manifest has no s");
    if (raw.s != Kind::Number) return fail("s has the wrong type");
    FileEntry entry;
    entry.size = toU64Saturating(raw.size);
    auto path = checkRelativePath(raw.path);
    if (!path) return fail(std::move(path.error()));
    if (raw.h == Kind::Absent) return fail("manifest has no h");
    if (raw.h != Kind::String) return fail("h has the wrong type");
    auto digest = Sha256Digest::parse(raw.hash);
    if (!digest) return fail(std::move(digest.error()));
    entry.digest = *digest;
    if (raw.e != Kind::Absent && raw.e != Kind::Boolean) return fail("e has the wrong type");
    entry.flagE = raw.e == Kind::Boolean && raw.flag;
    entry.path = std::move(raw.path);
    return entry;
}

}  // namespace

Result<TreeManifest> TreeManifest::parse(std::string_view bytes) {
    if (auto utf8 = checkUtf8(bytes); !utf8) {
        return fail(std::move(utf8.error()).context("the tree manifest is not UTF-8"));
    }
    TreeReader reader;
    if (auto read = parseJsonEvents(bytes, reader); !read) {
        return fail(std::move(read.error()).context("the tree manifest is not JSON"));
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
        auto entry = readEntry(raw[i]);
        if (!entry) return fail(std::move(entry.error()));
        manifest.files.push_back(std::move(*entry));
    }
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
