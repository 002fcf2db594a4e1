// Reading a tree manifest's JSON text into plain records, before any check
// (internal to this module; its tests and fuzz targets use it too).
//
// A tree manifest may hold hundreds of thousands of files, so it is not read
// into the JSON library's value tree: the records keep just what the checks
// need, and the checks then run exactly as over a value tree (repeated member
// names keep the last value). Two readers fill the same records:
// - `readTreeEvents` reads any JSON text, through the JSON library's stream of
//   parser events;
// - `readPlainTree` reads the text publishers write (members "version" and
//   "files" only, names without escapes, sizes and versions as integers) about
//   four times faster, and declines everything else.
// Where the plain reader accepts a text, both give equal records.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zundel::treeReader {

// The kind of a JSON value, or Absent for a member that is not there.
enum class Kind : std::uint8_t { Absent, Null, Boolean, Number, String, Array, Object };

// One member of "files" as written.
struct RawEntry {
    std::string path;
    bool isObject = false;
    Kind s = Kind::Absent;
    double size = 0;
    Kind h = Kind::Absent;
    // Into the text read, or into the tree's own copies.
    std::string_view hash;
    Kind e = Kind::Absent;
    bool flag = false;

    friend bool operator==(const RawEntry&, const RawEntry&) = default;
};

// The records of one text. Views in them point into that text, or into the
// tree's own copies of strings the text wrote with escapes; so the text must
// outlive the tree, and the tree is moved, never copied.
struct RawTree {
    bool topIsObject = false;
    Kind version = Kind::Absent;
    double versionValue = 0;
    Kind files = Kind::Absent;
    // In the order written; a repeated "files" keeps only the last one's.
    std::vector<RawEntry> entries;
    // Strings the JSON library handed over (unescaped): a deque, so that
    // adding one never moves the others.
    std::deque<std::string> copies;

    RawTree() = default;
    RawTree(RawTree&&) = default;
    RawTree& operator=(RawTree&&) = default;
    RawTree(const RawTree&) = delete;
    RawTree& operator=(const RawTree&) = delete;

    // The records alike, wherever their strings are kept.
    friend bool operator==(const RawTree& a, const RawTree& b) {
        return a.topIsObject == b.topIsObject && a.version == b.version && a.versionValue == b.versionValue &&
               a.files == b.files && a.entries == b.entries;
    }
};

// Any JSON text (already known to be UTF-8). Fails as parseJsonEvents does
// when the text is not JSON.
[[nodiscard]] Status readTreeEvents(std::string_view text, RawTree& tree);

// The plain form only; false (with `tree` in no particular state) for any
// other text, JSON or not.
bool readPlainTree(std::string_view text, RawTree& tree);

}  // namespace zundel::treeReader
