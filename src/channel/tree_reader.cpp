#include "channel/tree_reader.h"

#include <algorithm>
#include <cstring>

#include "formats/json_access.h"

namespace zundel::treeReader {

namespace {

// The records from the JSON library's parser events.
class EventReader final : public JsonEvents {
public:
    explicit EventReader(RawTree& tree) : tree_(tree) {}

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
        if (RawEntry* entry = entryMember("h")) entry->hash = tree_.copies.emplace_back(std::move(value));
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
            tree_.topIsObject = kind == Kind::Object;
            return Frame::Top;
        }
        switch (frames_.back()) {
            case Frame::Top:
                if (key_ == "version") {
                    tree_.version = kind;
                } else if (key_ == "files") {
                    tree_.files = kind;
                    tree_.entries.clear();  // a repeated "files" keeps only the last
                    return Frame::Files;
                }
                return Frame::Ignored;
            case Frame::Files:
                tree_.entries.push_back(RawEntry{std::move(key_), kind == Kind::Object});
                return Frame::Entry;
            case Frame::Entry:
                if (key_ == "s")
                    tree_.entries.back().s = kind;
                else if (key_ == "h")
                    tree_.entries.back().h = kind;
                else if (key_ == "e")
                    tree_.entries.back().e = kind;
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
        if (!frames_.empty() && frames_.back() == Frame::Top && key_ == "version") tree_.versionValue = value;
        if (RawEntry* entry = entryMember("s")) entry->size = value;
        return true;
    }

    // The entry whose member `name` the scalar just placed was, if it was.
    RawEntry* entryMember(std::string_view name) {
        if (frames_.empty() || frames_.back() != Frame::Entry || key_ != name) return nullptr;
        return &tree_.entries.back();
    }

    RawTree& tree_;
    std::vector<Frame> frames_;
    std::string key_;
};

// The plain form, scanned byte by byte. Every helper returns false where the
// text leaves the plain form; the caller then gives up on the whole text.
class PlainScanner {
public:
    explicit PlainScanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    bool read(RawTree& tree) {
        // Room for the entries at once when the text is large: as many as
        // there are "{" (each entry opens one), or one per 64 bytes if that is
        // fewer (no real entry is shorter), so that a hostile text cannot
        // make it reserve much.
        if (end_ - at_ > (1 << 20)) {
            std::size_t braces = 0;
            for (const char* c = at_;
                 (c = static_cast<const char*>(std::memchr(c, '{', static_cast<std::size_t>(end_ - c)))) != nullptr;
                 ++c)
                ++braces;
            tree.entries.reserve(std::min(braces, static_cast<std::size_t>(end_ - at_) / 64));
        }
        skipSpace();
        if (!take('{')) return false;
        tree.topIsObject = true;
        skipSpace();
        if (take('}')) return atEnd();
        for (;;) {
            std::string_view name;
            if (!readName(name)) return false;
            if (name == "version" && tree.version == Kind::Absent) {
                if (!readInteger(tree.versionValue)) return false;
                tree.version = Kind::Number;
            } else if (name == "files" && tree.files == Kind::Absent) {
                if (!readFiles(tree.entries)) return false;
                tree.files = Kind::Object;
            } else {
                return false;  // another member, or one given twice
            }
            skipSpace();
            if (take('}')) return atEnd();
            if (!take(',')) return false;
            skipSpace();
        }
    }

private:
    bool readFiles(std::vector<RawEntry>& entries) {
        if (!take('{')) return false;
        skipSpace();
        if (take('}')) return true;
        for (;;) {
            std::string_view path;
            if (!readName(path)) return false;
            RawEntry& entry = entries.emplace_back();
            entry.path.assign(path);
            entry.isObject = true;
            if (!readEntry(entry)) return false;
            skipSpace();
            if (take('}')) return true;
            if (!take(',')) return false;
            skipSpace();
        }
    }

    bool readEntry(RawEntry& entry) {
        if (!take('{')) return false;
        skipSpace();
        if (take('}')) return true;
        for (;;) {
            std::string_view name;
            if (!readName(name)) return false;
            if (name == "s") {
                if (!readInteger(entry.size)) return false;
                entry.s = Kind::Number;
            } else if (name == "h") {
                if (!readString(entry.hash)) return false;
                entry.h = Kind::String;
            } else if (name == "e") {
                if (!readBoolean(entry.flag)) return false;
                entry.e = Kind::Boolean;
            } else {
                return false;
            }
            skipSpace();
            if (take('}')) return true;
            if (!take(',')) return false;
            skipSpace();
        }
    }

    // A member name and its colon, with the white space after it.
    bool readName(std::string_view& name) {
        if (!readString(name)) return false;
        skipSpace();
        if (!take(':')) return false;
        skipSpace();
        return true;
    }

    // A string without escapes or control characters (the text is known to
    // be UTF-8, so any other byte stands for itself).
    bool readString(std::string_view& text) {
        if (!take('"')) return false;
        const char* start = at_;
        const void* quote = std::memchr(at_, '"', static_cast<std::size_t>(end_ - at_));
        if (quote == nullptr) return false;
        const char* stop = static_cast<const char*>(quote);
        for (const char* c = start; c != stop; ++c) {
            if (*c == '\\' || static_cast<unsigned char>(*c) < 0x20) return false;
        }
        at_ = stop + 1;
        text = std::string_view(start, static_cast<std::size_t>(stop - start));
        return true;
    }

    // An integer as the JSON library reads one: without a sign up to 19
    // digits (below 2^64), with a minus sign up to 18 (within 64-bit signed),
    // converted to a double the way its events are. Fractions, exponents,
    // longer numbers and leading zeros are left to the full reader.
    bool readInteger(double& value) {
        const bool negative = take('-');
        const char* start = at_;
        std::uint64_t number = 0;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9') number = number * 10 + static_cast<unsigned>(*at_++ - '0');
        const std::size_t digits = static_cast<std::size_t>(at_ - start);
        if (digits == 0 || digits > (negative ? 18u : 19u)) return false;
        if (*start == '0' && digits > 1) return false;
        if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
        value = negative ? static_cast<double>(-static_cast<std::int64_t>(number)) : static_cast<double>(number);
        return true;
    }

    bool readBoolean(bool& value) {
        if (literal("true")) {
            value = true;
            return true;
        }
        if (literal("false")) {
            value = false;
            return true;
        }
        return false;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
            return false;
        at_ += word.size();
        return true;
    }

    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    }

    bool take(char c) {
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }

    bool atEnd() {
        skipSpace();
        return at_ == end_;
    }

    const char* at_;
    const char* end_;
};

}  // namespace

Status readTreeEvents(std::string_view text, RawTree& tree) {
    tree = RawTree{};
    EventReader reader(tree);
    return parseJsonEvents(text, reader);
}

bool readPlainTree(std::string_view text, RawTree& tree) {
    tree = RawTree{};
    return PlainScanner(text).read(tree);
}

}  // namespace zundel::treeReader
