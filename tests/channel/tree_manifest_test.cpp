/*
 * Tests the way of a tree manifest from a gzip file to sorted entries: TreeManifest::decompress,
 * then the signature check on the text, then TreeManifest::parse. The two steps are first tested
 * apart, each with a table of failures that pins the exact messages, and the last test joins them
 * in the caller's order. The parser is also compared on random documents with referenceParse, a
 * second reader built on the value tree, so a change to the order of checks in one of them has to
 * be made in the other.
 */
#include "channel/tree_manifest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "channel/test_keys.h"
#include "formats/json_access.h"

namespace zundel {
namespace {

using Messages = std::vector<std::string>;

// Two different valid digests, so that a hash attached to the wrong entry is noticed.
const std::string kHashA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kHashB = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The text is returned behind "ok ", so an empty text still shows as a success and a wrong one is
// printed in full by the comparison.
Messages decompressOutcome(std::string_view gzip) {
    auto text = TreeManifest::decompress(gzip);
    if (text) return {"ok " + *text};
    return text.error().messages();
}

// Every failure of the gzip layer has the same outer message; only the cause tells them apart.
Messages notGzip(std::string cause) { return {"the tree manifest is not gzip", std::move(cause)}; }

// zlib's own format (no gzip wrapper) holding `bytes`.
std::string zlibCompress(std::string_view bytes) {
    // compressBound gives the largest size the output can need. compress then overwrites size with
    // the length it really wrote, and the string is cut to that; otherwise zero bytes would trail
    // the stream.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
             static_cast<uLong>(bytes.size()));
    out.resize(size);
    return out;
}

TEST(TreeManifestDecompress, RoundTrip) {
    const std::string text = R"({"version": 3, "files": {}})";
    EXPECT_EQ(decompressOutcome(gzipCompress(text)), Messages{"ok " + text});
    EXPECT_EQ(decompressOutcome(gzipCompress("")), Messages{"ok "});
    std::string binary;
    // 31 and the prime 251 share no factor, so the bytes run through all values from 0 to 250
    // before they repeat (0, 31, 62 and so on). Zero bytes and bytes above 127 are among them, and
    // the length of 300000 makes the output far larger than the texts above.
    for (int i = 0; i < 300000; ++i) binary += static_cast<char>(i * 31 % 251);
    auto back = TreeManifest::decompress(gzipCompress(binary));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, binary);
}

TEST(TreeManifestDecompress, FailureTable) {
    const std::string text = R"({"version": 3, "files": {"a": {"s": 1, "h": "00"}}})";
    const std::string gzip = gzipCompress(text);
    // A gzip member has a header of at least 10 bytes and a trailer of 8. The fixed positions used
    // below need compressed data between the two.
    ASSERT_GT(gzip.size(), 18u);
    // Positions are counted from the end, where the trailer stands: the last four bytes hold the
    // length of the text, the four before them its CRC-32, both with the low byte first. So 8
    // reaches the checksum and 4 the length.
    auto changed = [&](std::size_t fromEnd, char value) {
        std::string copy = gzip;
        copy[copy.size() - fromEnd] = value;
        return copy;
    };
    std::string badBlockType = gzip;
    // This takes the compressed data to start at byte 10, right after a header without optional
    // fields. The value is 111 in binary: the lowest bit marks the final block and the next two
    // give the type.
    badBlockType[10] = '\x07';  // the first block: final, type 3 (reserved)
    std::string badMethod = gzip;
    badMethod[2] = '\x07';  // compression method other than deflate
    // XOR with 1 is certain to change the byte, whatever it was. After a complete member, further
    // bytes are read as the start of another one: "garbage" fails at once because its first two
    // bytes are not the gzip mark, while a single line break is too short to be judged and counts
    // as a member that was cut off.
    const std::vector<std::pair<std::string, std::pair<std::string, Messages>>> cases = {
        {"plain JSON", {text, notGzip("incorrect header check")}},
        {"empty", {"", notGzip("the data ends before the end of the gzip stream")}},
        {"zlib wrapper instead of gzip", {zlibCompress(text), notGzip("incorrect header check")}},
        {"unknown method", {badMethod, notGzip("unknown compression method")}},
        {"reserved block type", {badBlockType, notGzip("invalid block type")}},
        {"checksum changed",
         {changed(8, static_cast<char>(gzip[gzip.size() - 8] ^ 1)), notGzip("incorrect data check")}},
        {"length changed",
         {changed(4, static_cast<char>(gzip[gzip.size() - 4] ^ 1)), notGzip("incorrect length check")}},
        {"last byte cut",
         {gzip.substr(0, gzip.size() - 1), notGzip("the data ends before the end of the gzip stream")}},
        {"garbage after the member", {gzip + "garbage", notGzip("incorrect header check")}},
        {"a line break after the member", {gzip + "\n", notGzip("the data ends before the end of the gzip stream")}},
    };
    for (const auto& [what, c] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(decompressOutcome(c.first), c.second);
    }
}

// Every cut-off stream is an error, never the text so far.
TEST(TreeManifestDecompress, EveryTruncationFails) {
    // Long enough that the cuts fall in the header, inside the compressed data and in the trailer.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "\"file" + std::to_string(i) + "\": 1, ";
    const std::string gzip = gzipCompress(text);
    // Starts with no bytes at all and stops one short of the whole. In the last cuts all of the
    // text may already be unpacked and only the trailer is incomplete; that has to fail too,
    // because checksum and length were not yet compared.
    for (std::size_t length = 0; length < gzip.size(); ++length) {
        // The cut is made on a view, so the stream is not copied for every length.
        auto result = TreeManifest::decompress(std::string_view(gzip).substr(0, length));
        ASSERT_FALSE(result.has_value()) << "cut at " << length;
        ASSERT_EQ(result.error().messages(), notGzip("the data ends before the end of the gzip stream"))
            << "cut at " << length;
    }
}

TEST(TreeManifestDecompress, ConcatenatedMembersGiveTheirTextsInTurn) {
    // The JSON is split in the middle of a member, so neither half is a document and only the
    // joined text is.
    EXPECT_EQ(decompressOutcome(gzipCompress("{\"version\": ") + gzipCompress("1, \"files\": {}}")),
              Messages{"ok {\"version\": 1, \"files\": {}}"});
    // A member with an empty text adds nothing and does not end the reading either.
    EXPECT_EQ(decompressOutcome(gzipCompress("a") + gzipCompress("") + gzipCompress("b")), Messages{"ok ab"});
}

// The limit is exclusive: a text of kTreeManifestLimit bytes is refused and one of a byte less is
// accepted.
TEST(TreeManifestDecompress, SizeLimit) {
    const Messages tooLarge{"the tree manifest is too large"};
    // One member of exactly the limit.
    std::string exactly = gzipCompress(std::string(kTreeManifestLimit, ' '), 1);
    EXPECT_LT(exactly.size(), 1u << 20);  // as small as a fetched document can be
    EXPECT_EQ(decompressOutcome(exactly), tooLarge);
    // What follows the limit is never looked at: not even a damaged checksum.
    exactly[exactly.size() - 8] ^= 1;
    EXPECT_EQ(decompressOutcome(exactly), tooLarge);

    // Made of 1 MiB members, which are quick to make: one byte less is
    // accepted, the limit itself is not, however the members add up to it.
    const std::string mebibyte(std::size_t{1} << 20, ' ');
    const std::string member = gzipCompress(mebibyte, 1);
    std::string members;
    // Adds one member fewer than the limit has mebibytes: for a limit of 4 MiB it would be three.
    // The last mebibyte is then added below, either short by one byte or in full. This needs a
    // limit that is a whole number of mebibytes.
    for (std::size_t i = 0; i + 1 < kTreeManifestLimit / mebibyte.size(); ++i) members += member;
    // Dropping one byte from the last member brings the total to exactly one below the limit.
    auto result = TreeManifest::decompress(members + gzipCompress(std::string_view(mebibyte).substr(1), 1));
    ASSERT_TRUE(result.has_value()) << result.error().logText();
    EXPECT_EQ(result->size(), kTreeManifestLimit - 1);
    result.value().clear();
    EXPECT_EQ(decompressOutcome(members + member), tooLarge);
    // Behind a complete member this garbage would otherwise fail as a bad header; the size is
    // reported because the limit is reached first.
    EXPECT_EQ(decompressOutcome(members + member + "trailing garbage"), tooLarge);
}

// Tells only whether the text was accepted or why not; tests that care about the entries call
// parse themselves.
Messages parseOutcome(std::string_view text) {
    auto manifest = TreeManifest::parse(text);
    if (manifest) return {"ok"};
    return manifest.error().messages();
}

// Takes the finished members of "files", so one call can hold several entries. The version is
// valid, which leaves the entries as the only thing that can fail.
std::string entry(const std::string& fields) { return R"({"version": 1, "files": {)" + fields + "}}"; }

TEST(TreeManifestParse, ReadsAndSortsByPathBytes) {
    const std::string text = R"({"version": 17.9, "extra": [1], "files": {
        "b/x": {"s": 10, "h": ")" +
                             kHashA + R"(", "e": true},
        "a/y": {"s": 1.5, "h": ")" +
                             kHashB + R"("},
        "a": {"s": -4, "h": ")" +
                             kHashA + R"(", "e": false, "note": "ignored"},
        "Z": {"s": 0, "h": ")" +
                             kHashA + R"("},
        "é": {"s": 0, "h": ")" +
                             kHashA + R"("},
        "a-b": {"s": 0, "h": ")" +
                             kHashA + R"("}
    }})";
    auto manifest = TreeManifest::parse(text);
    ASSERT_TRUE(manifest.has_value()) << manifest.error().logText();
    // The fraction is cut off, not rounded: 17.9 reads as 17.
    EXPECT_EQ(manifest->version, 17);
    const auto a = *Sha256Digest::parse(kHashA);
    const auto b = *Sha256Digest::parse(kHashB);
    // The path "a" comes before "a-b" as its prefix, '-' (0x2D) sorts before '/' (0x2F), upper
    // case before lower, and é last because its UTF-8 form starts with 0xC3. Sizes are fitted to
    // an unsigned integer: 1.5 becomes 1 and -4 becomes 0. A missing "e" reads as false.
    const std::vector<FileEntry> expected = {
        {"Z", a, 0, false},   {"a", a, 0, false},   {"a-b", a, 0, false},
        {"a/y", b, 1, false}, {"b/x", a, 10, true}, {"é", a, 0, false},
    };
    EXPECT_EQ(manifest->files, expected);
}

TEST(TreeManifestParse, Versions) {
    // Fractions are cut towards zero, so -3.5 gives -3 and not -4. Numbers beyond 64 bits stop at
    // the nearest end of the range instead of wrapping or failing.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"17", 17}, {"17.9", 17}, {"-3.5", -3}, {"0", 0}, {"1e300", INT64_MAX}, {"-1e300", INT64_MIN},
    };
    for (const auto& [json, version] : cases) {
        auto manifest = TreeManifest::parse(R"({"files": {}, "version": )" + json + "}");
        ASSERT_TRUE(manifest.has_value()) << json;
        EXPECT_EQ(manifest->version, version) << json;
        EXPECT_TRUE(manifest->files.empty());
    }
}

TEST(TreeManifestParse, FailureTable) {
    // A valid "h" member, ready to be put into entries that are meant to fail on something else.
    const std::string h = R"("h": ")" + kHashA + "\"";
    struct Case {
        std::string what;
        std::string text;
        Messages expected;
    };
    // Each case ends with the first problem in the order of reading, not in the order of the text:
    // "version" before "files", and within an entry "s", the path, "h" and then "e". An entry that
    // is no object is also called "manifest" in its message. The hash that is not hexadecimal
    // drops one digit and adds a '+', which keeps it at 64 characters; otherwise the length check
    // would answer first. Offset 26 is the byte \xe9, which opens a three-byte sequence that the
    // quote after it breaks off.
    const std::vector<Case> cases = {
        {"not UTF-8",
         "{\"version\": 1, \"files\": {\"\xe9\": {}}}",
         {"the tree manifest is not UTF-8", "incomplete sequence at offset 26"}},
        {"not JSON",
         "{\"version\": 1, \"files\": {}",
         {"the tree manifest is not JSON",
          "parse error at line 1, column 27: syntax error while parsing object - unexpected end of input; expected "
          "'}'"}},
        {"an array", "[]", {"manifest is not an object"}},
        {"no version", R"({"files": {}})", {"manifest has no version"}},
        {"version a string", R"({"version": "17", "files": {}})", {"version has the wrong type"}},
        {"version null", R"({"version": null, "files": {}})", {"version has the wrong type"}},
        {"no files", R"({"version": 1})", {"manifest has no files"}},
        {"files an array", R"({"version": 1, "files": []})", {"files has the wrong type"}},
        {"version read before files", R"({"files": [], "version": "1"})", {"version has the wrong type"}},
        {"file value a string", entry(R"("a": "x")"), {"manifest is not an object"}},
        {"file value null", entry(R"("a": null)"), {"manifest is not an object"}},
        {"no s", entry(R"("a": {)" + h + "}"), {"manifest has no s"}},
        {"s a string", entry(R"("a": {"s": "1", )" + h + "}"), {"s has the wrong type"}},
        // "s" is read before the path is checked, the path before "h".
        {"bad path and no s", entry(R"("../a": {})"), {"manifest has no s"}},
        {"bad path and no h", entry(R"("../a": {"s": 1})"), {"../a is not a relative path"}},
        {"no h", entry(R"("a": {"s": 1})"), {"manifest has no h"}},
        {"h a number", entry(R"("a": {"s": 1, "h": 1})"), {"h has the wrong type"}},
        {"h too long", entry(R"("a": {"s": 1, "h": ")" + kHashA + "0\"}"), {"a sha256 must be 64 hex digits"}},
        {"h not hexadecimal",
         entry(R"("a": {"s": 1, "h": ")" + kHashA.substr(1) + "+\"}"),
         {"a sha256 is not hexadecimal", "invalid digit found in string"}},
        {"e a number", entry(R"("a": {"s": 1, "e": 1, )" + h + "}"), {"e has the wrong type"}},
        {"e null", entry(R"("a": {"s": 1, "e": null, )" + h + "}"), {"e has the wrong type"}},
        {"a later entry broken", entry(R"("a": {"s": 1, )" + h + R"(}, "b": {"s": 1})"), {"manifest has no h"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + ": " + c.text);
        EXPECT_EQ(parseOutcome(c.text), c.expected);
    }
}

TEST(TreeManifestParse, HostilePathsAreRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes: "..\0"s has three characters, while a plain literal
    // turned into a string would end at the zero and test ".." twice. Refused are empty, "." and
    // ".." parts, a slash at either end, backslashes, colons and zero bytes.
    for (const std::string& path : {""s, "/"s, "/a"s, "a/"s, "a//b"s, "."s, ".."s, "a/./b"s, "a/../b"s, "a\\b"s, "C:"s,
                                    "a:b"s, "/a/"s, "\\\\server\\share"s, "..\0"s, "..\0/x"s, "a\0b"s}) {
        SCOPED_TRACE(path);
        // Writing the path through Json escapes backslashes and zero bytes, so the document is
        // valid JSON and the parser gets the path back byte for byte. The message then repeats it
        // unescaped.
        const Json name = path;
        EXPECT_EQ(parseOutcome(entry(name.dump() + R"(: {"s": 1, "h": ")" + kHashA + "\"}")),
                  Messages{path + " is not a relative path"});
    }
}

TEST(TreeManifestParse, RepeatedNamesKeepTheLastValue) {
    const std::string h = R"("h": ")" + kHashA + "\"";
    // A repeated path: the last entry counts, also when an earlier one is broken.
    auto manifest = TreeManifest::parse(R"({"version": 1, "files": {"a": 5, "b": {"s": 1, )" + h +
                                        R"(}, "a": {"s": 2, )" + h + R"(}, "a": {"s": 3, )" + h + "}}}");
    // The first "a" is the number 5, which would be refused as an entry. It passes because an
    // entry is judged only by the last value its name has.
    ASSERT_TRUE(manifest.has_value()) << manifest.error().logText();
    ASSERT_EQ(manifest->files.size(), 2u);
    EXPECT_EQ(manifest->files[0].path, "a");
    // The three values for "a" leave one entry with the last size, 3.
    EXPECT_EQ(manifest->files[0].size, 3u);
    // And the other way round.
    EXPECT_EQ(parseOutcome(R"({"version": 1, "files": {"a": {"s": 2, )" + h + R"(}, "a": {"s": "2", )" + h + "}}}"),
              Messages{"s has the wrong type"});
    // Repeated members of an entry, of "files" and of "version".
    manifest = TreeManifest::parse(R"({"version": "x", "files": {"z": {}}, "version": 9, "files": {"a": {"s": "1", )" +
                                   h + R"(, "s": 4, "e": 1, "e": true}}})");
    // Everything wrong here is replaced later: the version "x" by 9, the first "files" with its
    // incomplete "z" by the second, "s" from "1" to 4, and "e" from 1 to true.
    ASSERT_TRUE(manifest.has_value()) << manifest.error().logText();
    EXPECT_EQ(manifest->version, 9);
    // No "z" is left over: a repeated "files" replaces the earlier one and is not merged with it.
    EXPECT_EQ(manifest->files, (std::vector<FileEntry>{{"a", *Sha256Digest::parse(kHashA), 4, true}}));
    // A good "files" does not help when a later one is an array.
    EXPECT_EQ(parseOutcome(R"({"version": 1, "files": {"a": {"s": 1, )" + h + R"(}}, "files": []})"),
              Messages{"files has the wrong type"});
}

// The tree manifest is read from parser events, the channel manifest from the
// value tree. This reads tree manifests the value-tree way, step by step as
// they are specified, to check the two agree on every document.
[[nodiscard]] Result<TreeManifest> referenceParse(std::string_view text) {
    // The order of the steps from here on decides which error a document with several faults
    // gives. It has to stay version, files, and per entry size, path, hash, flag, because the
    // random test compares the messages as well.
    auto document = parseJson(text);
    if (!document) return fail(std::move(document.error()).context("the tree manifest is not JSON"));
    TreeManifest manifest;
    auto version = requireNumber(*document, "version");
    if (!version) return fail(version.error());
    manifest.version = toI64Saturating(*version);
    auto files = requireObject(*document, "files");
    if (!files) return fail(files.error());
    for (const auto& [name, value] : **files) {  // the value tree hands members out sorted by name
        FileEntry entry;
        // The size comes before the path, so an entry with a bad path and no "s" is reported for
        // the missing "s".
        auto size = requireNumber(value, "s");
        if (!size) return fail(size.error());
        // Fitted to the range, not refused: a negative size becomes 0.
        entry.size = toU64Saturating(*size);
        auto path = checkRelativePath(name);
        if (!path) return fail(path.error());
        entry.path = *path;
        auto hash = requireString(value, "h");
        if (!hash) return fail(hash.error());
        auto digest = Sha256Digest::parse(*hash);
        if (!digest) return fail(digest.error());
        entry.digest = *digest;
        auto flag = optionalBool(value, "e");
        if (!flag) return fail(flag.error());
        // A missing flag means false; one of the wrong type has already failed above.
        entry.flagE = flag->value_or(false);
        manifest.files.push_back(entry);
    }
    return manifest;
}

TEST(TreeManifestParse, AgreesWithAValueTreeReadingOnRandomDocuments) {
    // A fixed seed, so that a document on which the readers disagree turns up again on the next
    // run.
    std::mt19937 random(34);
    auto pick = [&](const std::vector<std::string>& options) { return options[random() % options.size()]; };
    // Some of these values hold members named "s" and "h" further down. A reader that works from
    // events must not take them for members of the entry around them.
    const std::vector<std::string> junk = {"null",
                                           "true",
                                           "false",
                                           "0",
                                           "-1.5",
                                           "1e300",
                                           "\"x\"",
                                           "[]",
                                           "{}",
                                           "[1, {\"s\": 1}]",
                                           "{\"s\": 1, \"h\": [\"a\"]}"};
    // Good paths, some of them sensitive to sorting, mixed with ones that have to be refused. The
    // list is short, so the same path often comes up twice in one document.
    const std::vector<std::string> paths = {"a", "b", "a/b", "b/a", "A", "é", "a.b", "../x", "/a", "a//b", "c:d", ""};
    // Two valid hashes, one a digit short, and one of the right length that ends in a character
    // that is no hex digit.
    const std::vector<std::string> hashes = {"\"" + kHashA + "\"", "\"" + kHashB + "\"", "\"" + kHashA.substr(1) + "\"",
                                             "\"" + kHashA.substr(1) + "x\""};
    // One value in four is junk whatever the member. Otherwise "s" is a number from -100 to 1899,
    // so negative sizes occur too, and a name without a rule of its own gets junk again.
    auto value = [&](const std::string& member) -> std::string {
        const int choice = random() % 4;
        if (choice == 0) return pick(junk);
        if (member == "s") return std::to_string(static_cast<int>(random() % 2000) - 100);
        if (member == "h") return pick(hashes);
        if (member == "e") return random() % 2 ? "true" : "false";
        return pick(junk);
    };
    // Writes between none and `most` members. Names are drawn anew each time, so an entry can
    // repeat a member or lack one.
    auto members = [&](const std::vector<std::string>& names, int most) {
        std::string text;
        const int count = random() % (most + 1);
        for (int i = 0; i < count; ++i) {
            if (i) text += ", ";
            const std::string name = pick(names);
            text += "\"" + name + "\": " + value(name);
        }
        return text;
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string files;
        const int count = random() % 5;
        for (int i = 0; i < count; ++i) {
            if (i) files += ", ";
            // One entry in eight is junk. Half of the rest have exactly "s" and "h", which gives
            // acceptable entries a fair chance; the others are any mix of members.
            const std::string entry = random() % 8 == 0 ? pick(junk)
                                      : random() % 2    ? "{\"s\": " + value("s") + ", \"h\": " + pick(hashes) + "}"
                                                        : "{" + members({"s", "h", "e", "x"}, 5) + "}";
            // Json writes the quotes and escapes of the path, so the name is always valid JSON.
            files += Json(pick(paths)).dump() + ": " + entry;
        }
        std::string top;
        // At least one member, but several are common, so "version" and "files" may be missing,
        // repeated or in either order.
        const int topCount = 1 + random() % 4;
        for (int i = 0; i < topCount; ++i) {
            if (i) top += ", ";
            // Two of the five values, 3 and 4, reach the default and write a valid version
            // together with an object of files. Without that weight few documents would get past
            // the top level.
            switch (random() % 5) {
                case 0:
                    top += "\"version\": " + value("version");
                    break;
                case 1:
                    top += "\"files\": " + (random() % 6 == 0 ? pick(junk) : "{" + files + "}");
                    break;
                case 2:
                    top += "\"other\": " + pick(junk);
                    break;
                default:
                    top += "\"version\": " + std::to_string(random() % 50) + ", \"files\": {" + files + "}";
                    break;
            }
        }
        // In square brackets the members are no longer valid JSON, as a colon cannot follow a
        // string in an array. About one document in twenty so compares the syntax errors of the
        // two readers.
        const std::string text = random() % 20 == 0 ? "[" + top + "]" : "{" + top + "}";
        auto expected = referenceParse(text);
        auto got = TreeManifest::parse(text);
        // Both have to agree on success before either side is opened, since value and error exist
        // only in their own case.
        ASSERT_EQ(got.has_value(), expected.has_value()) << text;
        if (got) {
            ASSERT_EQ(got->version, expected->version) << text;
            ASSERT_EQ(got->files, expected->files) << text;
            ++accepted;
        } else {
            // The whole list of messages has to match, so the readers must also stop at the same
            // fault.
            ASSERT_EQ(got.error().messages(), expected.error().messages()) << text;
        }
    }
    // Guards the test itself: if nearly all documents were refused, the comparison of versions and
    // entries above would hardly ever run.
    EXPECT_GT(accepted, 300);
}

// The caller's order: decompress, check the signature of the text, parse.
TEST(TreeManifest, FromFileToEntries) {
    const std::string text = R"({"version": 4, "files": {"bin/java": {"s": 12, "h": ")" + kHashB + R"(", "e": true}}})";
    const std::string gzip = gzipCompress(text);
    // Signed is the text, not the gzip file, so the check is only possible after decompressing.
    const std::string signatures = test::signatureDocumentOf(text, {test::runtimeKey()});
    auto decompressed = TreeManifest::decompress(gzip);
    ASSERT_TRUE(decompressed.has_value());
    // Checked before parsing, so the parser only gets bytes that one of the trusted keys has
    // signed.
    ASSERT_TRUE(verifyDocument(*decompressed, signatures, test::testKeys()).has_value());
    auto manifest = TreeManifest::parse(*decompressed);
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->version, 4);
    EXPECT_EQ(manifest->files, (std::vector<FileEntry>{{"bin/java", *Sha256Digest::parse(kHashB), 12, true}}));
    // A signature over the compressed file is not a signature of the tree manifest.
    EXPECT_FALSE(verifyDocument(*decompressed, test::signatureDocumentOf(gzip, {test::runtimeKey()}), test::testKeys())
                     .has_value());
}

}  // namespace
}  // namespace zundel
