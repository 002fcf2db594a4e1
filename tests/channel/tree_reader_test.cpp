// The two readers of a tree manifest's text: where the plain reader accepts a
// text it must give exactly the records the full reader gives, and it must
// accept what publishers write (or the fast path would never run).
#include "channel/tree_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/json_access.h"

namespace zundel {
namespace {

using treeReader::Kind;
using treeReader::RawTree;
using treeReader::readPlainTree;
using treeReader::readTreeEvents;

// Hash text shared by the hand-written cases and the generated manifest. The readers' results are
// only compared as text, so the digest need not match any file; one case even uses "zz".
const std::string kHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The text is a std::string because several cases splice kHash into it at run time.
struct Case {
    const char* what;
    std::string text;
    bool plain;  // whether the plain reader takes it
};

// A false in the last column means only that the plain reader must decline. The row does not say
// whether the text is valid JSON: {"version":17.9} is valid, {}{} is not, and neither reaches the
// full reader here.
TEST(TreeReader, PlainReaderAgreesWithTheFullReader) {
    const std::string entry = R"({"h":")" + kHash + R"(","s":12})";
    // The digit limits are tested from both sides. 9999999999999999999 has 19 digits and is below
    // 2^64, so it is taken; 10000000000000000000 has 20 and is declined, although it too would fit
    // in 64 unsigned bits. After a minus, 19 digits are already too many. 9007199254740993 is 2^53
    // + 1, which no double holds exactly, so that row checks that both readers arrive at the same
    // value.
    const Case cases[] = {
        {"publisher's form", R"({"files":{"a":)" + entry + R"(,"b/c":{"e":true,"h":")" + kHash + R"(","s":0}},"version":17})", true},
        {"version first, white space of every kind", " \t{\r\n \"version\" : 3 ,\n\t\"files\" : { \"x\" : { \"s\" : 1 , \"h\" : \"" + kHash + "\" , \"e\" : false } } }\n ", true},
        {"empty object", "{}", true},
        {"empty files and entry", R"({"files":{"a":{}},"version":0})", true},
        {"negative version", R"({"version":-42,"files":{}})", true},
        {"minus zero", R"({"version":-0,"files":{}})", true},
        {"largest 19-digit size", R"({"files":{"a":{"s":9999999999999999999}}})", true},
        {"size beyond 2^53", R"({"files":{"a":{"s":9007199254740993}}})", true},
        {"member given twice in an entry", R"({"files":{"a":{"s":1,"s":2,"h":"x","h":"y"}}})", true},
        {"path given twice", R"({"files":{"a":{"s":1},"a":{"s":2}}})", true},
        {"names beyond ASCII", R"({"files":{"lib/файл ☕.jar":)" + entry + "}}", true},
        {"a hash that is no digest", R"({"files":{"a":{"s":1,"h":"zz"}}})", true},
        {"20 digits", R"({"files":{"a":{"s":10000000000000000000}}})", false},
        {"19 digits after a minus", R"({"version":-1000000000000000000})", false},
        {"fraction", R"({"version":17.9})", false},
        {"exponent", R"({"files":{"a":{"s":1e3}}})", false},
        {"leading zero", R"({"version":017})", false},
        {"escape in a path", R"({"files":{"a\u0041":{"s":1}}})", false},
        {"escaped quote in a hash", R"({"files":{"a":{"h":"x\"y"}}})", false},
        {"another top-level member", R"({"files":{},"version":1,"comment":"x"})", false},
        {"another member in an entry", R"({"files":{"a":{"s":1,"x":2}}})", false},
        {"files twice", R"({"files":{"a":{"s":1}},"files":{}})", false},
        {"version twice", R"({"version":1,"version":2})", false},
        {"entry not an object", R"({"files":{"a":5}})", false},
        {"flag null", R"({"files":{"a":{"e":null}}})", false},
        {"hash a number", R"({"files":{"a":{"h":5}}})", false},
        {"version a string", R"({"version":"17"})", false},
        {"files an array", R"({"files":[]})", false},
        {"top level an array", "[]", false},
        {"trailing text", R"({"version":1} x)", false},
        {"two documents", R"({}{})", false},
        {"cut short", R"({"files":{"a":{"s":1)", false},
        {"trailing comma", R"({"files":{},})", false},
        {"control character in a path", "{\"files\":{\"a\tb\":{\"s\":1}}}", false},
        {"empty text", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record set for each case, so nothing read from an earlier text can reach the
        // comparison.
        RawTree plain;
        const bool took = readPlainTree(c.text, plain);
        // EXPECT rather than ASSERT: a wrong verdict is reported, yet a text taken unexpectedly is
        // still compared below and the later cases still run.
        EXPECT_EQ(took, c.plain);
        if (!took) continue;
        RawTree full;
        const Status read = readTreeEvents(c.text, full);
        // A failure here ends the whole test, since a failed read leaves nothing meaningful to
        // compare with.
        ASSERT_TRUE(read) << read.error().logText();
        EXPECT_EQ(plain, full);
    }
}

TEST(TreeReader, RecordsOfAPlainText) {
    RawTree tree;
    // Path "b" comes before "a" and "s" is repeated, so the checks below pin down both the order
    // of records and which duplicate counts.
    ASSERT_TRUE(readPlainTree(R"({"version":-7,"files":{"b":{"s":5,"h":"hh","e":true},"a":{"s":1,"s":2}}})", tree));
    EXPECT_TRUE(tree.topIsObject);
    EXPECT_EQ(tree.version, Kind::Number);
    EXPECT_EQ(tree.versionValue, -7.0);
    EXPECT_EQ(tree.files, Kind::Object);
    // Must stop the test on failure, because the lines below index both entries.
    ASSERT_EQ(tree.entries.size(), 2u);
    // Entries keep the order of the text; they are not sorted by path.
    EXPECT_EQ(tree.entries[0].path, "b");
    EXPECT_EQ(tree.entries[0].size, 5.0);
    EXPECT_EQ(tree.entries[0].hash, "hh");
    EXPECT_EQ(tree.entries[0].e, Kind::Boolean);
    EXPECT_TRUE(tree.entries[0].flag);
    EXPECT_EQ(tree.entries[1].path, "a");
    // The last duplicate wins: "s":1 and then "s":2 gives 2.
    EXPECT_EQ(tree.entries[1].size, 2.0);
    // A member that was never given is recorded as absent, distinct from one given with an empty
    // value.
    EXPECT_EQ(tree.entries[1].h, Kind::Absent);
}

// What the publisher writes: the JSON library's compact dump of an object
// with "files" and "version".
TEST(TreeReader, PublishersTextIsPlain) {
    Json files = Json::object();
    for (int i = 0; i < 1000; ++i) {
        Json entry = Json::object();
        entry["h"] = kHash;
        // Sizes run from 0 to 999 * 1,000,003 = 999,002,997, all unsigned integers, so none is
        // dumped with a fraction or exponent, which the plain reader declines.
        entry["s"] = static_cast<std::uint64_t>(i) * 1'000'003;
        // Entries 0, 3, ... 999 carry the flag, so 334 have it and 666 lack it.
        if (i % 3 == 0) entry["e"] = true;
        files["lib/dir " + std::to_string(i % 7) + "/файл-" + std::to_string(i) + ".jar"] = std::move(entry);
    }
    // The last value is -2^53, with 16 digits after the minus, inside the range the plain reader
    // takes.
    for (const std::int64_t version : {std::int64_t{0}, std::int64_t{17}, std::int64_t{-9'007'199'254'740'992}}) {
        Json tree = Json::object();
        // Copied, not moved, because each of the three versions needs the same files.
        tree["files"] = files;
        tree["version"] = version;
        const std::string text = tree.dump();
        RawTree plain;
        ASSERT_TRUE(readPlainTree(text, plain)) << version;
        RawTree full;
        ASSERT_TRUE(readTreeEvents(text, full));
        EXPECT_EQ(plain, full);
        EXPECT_EQ(plain.entries.size(), 1000u);
    }
}

}  // namespace
}  // namespace zundel
