/*
 * Feeds manifest texts in signed envelopes to the reader and checks either the fields that come
 * out or the exact messages of the failure. Helpers take a valid manifest and swap one member, so
 * a case fails for the reason it names. The tables also fix the order of the checks: signature
 * before content, version before the other members. The relative path rule, which file names and
 * the runtime identifier must pass, is tested through the manifest, directly on lists of paths,
 * and against a second statement of the rules on random texts.
 */
#include "channel/channel_manifest.h"

#include <gtest/gtest.h>

#include <random>

#include "channel/test_keys.h"
#include "formats/base64.h"
#include "formats/json_access.h"

namespace zundel {
namespace {

using Messages = std::vector<std::string>;
using test::envelopeOf;
using test::testKeys;

// These 64 hexadecimal digits are also valid base64 and then decode to 48 bytes (64 / 4 * 3).
// FailureTable uses that for a hash that decodes but has the wrong length.
const std::string kHashA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// ReadsEverything also spells this one in upper case and expects the same digest.
const std::string kHashB = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The envelope is one the test keys accept, so a failure from here comes from the manifest text
// itself.
[[nodiscard]] Result<ChannelManifest> read(std::string_view manifestText) {
    return ChannelManifest::fromEnvelope(envelopeOf(manifestText), testKeys());
}

// A manifest that is read without error gives {"ok"}, so a case that wrongly passes shows as a
// plain mismatch instead of touching an error that is not there.
Messages failureOf(std::string_view manifestText) {
    auto manifest = read(manifestText);
    if (manifest) return {"ok"};
    return manifest.error().messages();
}

// A valid manifest with one member replaced (or added, or with `value`
// empty, removed), so that each case shows only what it is about.
std::string manifestWith(const std::string& key, const std::string& value) {
    // Values are raw JSON text, not strings to be quoted: the caller writes the quotes, as in
    // "\"2\"", and can just as well pass a number, null or an array to get a wrong type.
    std::vector<std::pair<std::string, std::string>> members = {
        {"version", "\"1\""},
        {"files", R"([{"s": 3, "name": "lib/a.jar", "h": ")" + kHashA + R"("}])"},
        {"jvmIdentifier", "\"java-runtime-gamma\""},
        {"commandLines", R"([{"commandLine": ["-jar", "launcher.jar"]}])"},
    };
    bool replaced = false;
    for (auto& [name, json] : members) {
        if (name == key) {
            json = value;
            replaced = true;
        }
    }
    // A key outside the four above, such as jvmManifestHash, is added at the end.
    if (!replaced) members.emplace_back(key, value);
    std::string text = "{";
    for (const auto& [name, json] : members) {
        // An empty value leaves the member out: manifestWith("version", "") starts with the files
        // member.
        if (json.empty()) continue;
        // Anything beyond the opening brace means a member has been written, so the comma is right
        // even when the first member was left out.
        if (text.size() > 1) text += ", ";
        text += "\"" + name + "\": " + json;
    }
    return text + "}";
}

// The text goes between the brackets as it is, so it may hold several objects separated by commas,
// or something that is no object at all.
std::string fileWith(const std::string& fields) { return manifestWith("files", "[" + fields + "]"); }
std::string lineWith(const std::string& fields) { return manifestWith("commandLines", "[" + fields + "]"); }

TEST(ChannelManifest, ReadsEverything) {
    // The members "comment", "x" and "other" are unknown to the reader and must not disturb it.
    // The third file has no "e" and must come out like one with "e": false.
    const std::string text = R"({
        "version": "1",
        "comment": "ignored",
        "files": [
            {"s": 1234, "name": "launcher.jar", "h": ")" +
                             kHashA + R"(", "e": false, "x": 1},
            {"s": 0, "name": "bin/run/start", "h": ")" +
                             kHashB + R"(", "e": true},
            {"s": 5, "name": "Ä/日本.txt", "h": ")" +
                             std::string("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD") + R"("}
        ],
        "jvmIdentifier": "gamma/17",
        "jvmManifestHash": {"windows": ")" +
                             encodeBase64(std::string(32, '\x01')) + R"(", "linux": ")" +
                             encodeBase64(std::string(32, '\x02')) + R"("},
        "jvmNoVersionCheck": true,
        "commandLines": [
            {"commandLine": ["-Xmx1G", "-jar", "${launcher}"], "os": "windows", "arch": ["x64", "arm64"],
             "environment": {"B": "2", "A": "1"}, "other": 5},
            {"commandLine": ["-jar", "x"], "os": []}
        ]
    })";
    auto manifest = read(text);
    ASSERT_TRUE(manifest.has_value()) << manifest.error().logText();
    // The third digest is parsed from the lower-case constant although the manifest has it in
    // upper case: the case of the digits must not matter.
    const std::vector<FileEntry> files = {
        {"launcher.jar", *Sha256Digest::parse(kHashA), 1234, false},
        {"bin/run/start", *Sha256Digest::parse(kHashB), 0, true},
        {"Ä/日本.txt", *Sha256Digest::parse(kHashB), 5, false},
    };
    EXPECT_EQ(manifest->files, files);  // manifest order, not sorted
    EXPECT_EQ(manifest->jvmIdentifier, "gamma/17");
    ASSERT_EQ(manifest->jvmManifestHash.size(), 2u);
    // Thirty-two bytes of value 1 print as "01" thirty-two times, 64 digits in all.
    std::string ones;
    for (int i = 0; i < 32; ++i) ones += "01";
    EXPECT_EQ(manifest->jvmManifestHash.at("windows").toHex(), ones);
    EXPECT_EQ(manifest->jvmManifestHash.at("linux"), *Sha256Digest::fromBytes(std::string(32, '\x02')));
    EXPECT_TRUE(manifest->jvmNoVersionCheck);
    ASSERT_EQ(manifest->commandLines.size(), 2u);
    // A single "os" name becomes a list of one, and the environment, written B before A, comes out
    // sorted by name.
    const CommandLine first{{"-Xmx1G", "-jar", "${launcher}"},
                            std::vector<std::string>{"windows"},
                            std::vector<std::string>{"x64", "arm64"},
                            {{"A", "1"}, {"B", "2"}}};
    EXPECT_EQ(manifest->commandLines[0], first);
    // An empty "os" list stays an empty list, while the missing "arch" is nullopt. The two are
    // different results and must not be merged.
    const CommandLine second{{"-jar", "x"}, std::vector<std::string>{}, std::nullopt, {}};
    EXPECT_EQ(manifest->commandLines[1], second);
}

TEST(ChannelManifest, Defaults) {
    // The base manifest has neither jvmManifestHash nor jvmNoVersionCheck, so their defaults show
    // here. An empty file list is accepted, unlike an empty list of command lines.
    auto manifest = read(manifestWith("files", "[]"));
    ASSERT_TRUE(manifest.has_value()) << manifest.error().logText();
    EXPECT_TRUE(manifest->files.empty());
    EXPECT_TRUE(manifest->jvmManifestHash.empty());
    EXPECT_FALSE(manifest->jvmNoVersionCheck);
    ASSERT_EQ(manifest->commandLines.size(), 1u);
    EXPECT_EQ(manifest->commandLines[0].os, std::nullopt);
    EXPECT_EQ(manifest->commandLines[0].arch, std::nullopt);
    EXPECT_TRUE(manifest->commandLines[0].environment.empty());

    // An empty object is accepted and gives the same result as leaving the member out.
    auto emptyHashes = read(manifestWith("jvmManifestHash", "{}"));
    ASSERT_TRUE(emptyHashes.has_value());
    EXPECT_TRUE(emptyHashes->jvmManifestHash.empty());
}

TEST(ChannelManifest, Sizes) {
    // Any JSON number is taken: negative ones become 0, fractions are cut off (1.5 gives 1) and
    // numbers too large stop at UINT64_MAX. 4294967296 is 2^32, which would turn into 0 if the
    // size passed through 32 bits.
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"-1", 0}, {"1.5", 1}, {"0", 0}, {"1e30", UINT64_MAX}, {"4294967296", 4294967296u}, {"-0.0", 0},
    };
    for (const auto& [json, size] : cases) {
        auto manifest = read(fileWith(R"({"s": )" + json + R"(, "name": "a", "h": ")" + kHashA + "\"}"));
        ASSERT_TRUE(manifest.has_value()) << json << ": " << manifest.error().logText();
        EXPECT_EQ(manifest->files.at(0).size, size) << json;
    }
}

TEST(ChannelManifest, OsAndArchForms) {
    auto single = read(lineWith(R"({"commandLine": ["x"], "os": "windows", "arch": "x64"})"));
    auto list = read(lineWith(R"({"commandLine": ["x"], "os": ["windows"], "arch": ["x64"]})"));
    ASSERT_TRUE(single.has_value() && list.has_value());
    EXPECT_EQ(single->commandLines, list->commandLines);
    // The comparison above would also hold if both forms were dropped, so the value itself is
    // checked once.
    EXPECT_EQ(single->commandLines[0].os, std::optional(std::vector<std::string>{"windows"}));
}

TEST(ChannelManifest, EnvironmentIsSortedByBytes) {
    auto manifest = read(lineWith(
        R"({"commandLine": ["x"], "environment": {"b": "1", "ä": "2", "B": "3", "AB": "4", "A": "5", "_": "6", "": "7"}})"));
    ASSERT_TRUE(manifest.has_value()) << manifest.error().logText();
    // The empty name sorts first and "A" before the longer "AB". By byte value, upper case comes
    // before "_" (0x5F) and that before lower case. "ä" starts with 0xC3 in UTF-8 and comes last
    // only if bytes compare as unsigned.
    const std::vector<std::pair<std::string, std::string>> expected = {{"", "7"},  {"A", "5"}, {"AB", "4"}, {"B", "3"},
                                                                       {"_", "6"}, {"b", "1"}, {"ä", "2"}};
    EXPECT_EQ(manifest->commandLines[0].environment, expected);
}

TEST(ChannelManifest, FailureTable) {
    // These are well-formed base64, so with 31 or 33 bytes only the length check can refuse them.
    // The 32-byte one is a good entry beside a bad one, to show that the message names the entry
    // at fault.
    const std::string hashOf31 = encodeBase64(std::string(31, 'x'));
    const std::string hashOf33 = encodeBase64(std::string(33, 'x'));
    const std::string hashOf32 = encodeBase64(std::string(32, 'x'));
    // Expected is the full list of messages, the general one first and its cause after it; an
    // extra or missing message fails the case.
    struct Case {
        std::string what;
        std::string manifest;
        Messages expected;
    };
    // Positions in the messages count differently. In the first case the bad byte follows 14
    // bytes, {"version": "1, so its offset is 14, counted from 0. In the second the stray brace is
    // the 17th character and is reported as column 17, counted from 1. Several cases carry more
    // than one defect, or leave later members out, to show which check comes first.
    const std::vector<Case> cases = {
        {"not UTF-8",
         "{\"version\": \"1\xed\xa0\x80\"}",
         {"the manifest is not UTF-8", "encoded surrogate at offset 14"}},
        {"not JSON",
         "{\"version\": \"1\",}",
         {"the manifest is not JSON",
          "parse error at line 1, column 17: syntax error while parsing object key - unexpected '}'; expected string "
          "literal"}},
        {"not an object", "[]", {"manifest is not an object"}},
        {"a string", "\"1\"", {"manifest is not an object"}},
        {"no version", manifestWith("version", ""), {"manifest has no version"}},
        {"version a number", manifestWith("version", "1"), {"version has the wrong type"}},
        {"version 2", manifestWith("version", "\"2\""), {"manifest format 2 is not supported"}},
        {"version 1.0", manifestWith("version", "\"1.0\""), {"manifest format 1.0 is not supported"}},
        {"version ' 1'", manifestWith("version", "\" 1\""), {"manifest format  1 is not supported"}},
        {"version 01", manifestWith("version", "\"01\""), {"manifest format 01 is not supported"}},
        {"version empty", manifestWith("version", "\"\""), {"manifest format  is not supported"}},
        // The version is looked at before anything else.
        {"version wrong, everything else missing", R"({"version": "3"})", {"manifest format 3 is not supported"}},
        {"no files", manifestWith("files", ""), {"manifest has no files"}},
        {"files a string", manifestWith("files", "\"a\""), {"files has the wrong type"}},
        {"files an object", manifestWith("files", "{}"), {"files has the wrong type"}},
        {"file not an object", fileWith("\"a\""), {"manifest is not an object"}},
        {"file without s", fileWith(R"({"name": "a", "h": ")" + kHashA + "\"}"), {"manifest has no s"}},
        {"s a string", fileWith(R"({"s": "3", "name": "a", "h": ")" + kHashA + "\"}"), {"s has the wrong type"}},
        // "s" is read before "name", "name" before "h".
        {"file empty", fileWith("{}"), {"manifest has no s"}},
        {"file without name", fileWith(R"({"s": 1, "h": 5})"), {"manifest has no name"}},
        {"name a number", fileWith(R"({"s": 1, "name": 1, "h": ")" + kHashA + "\"}"), {"name has the wrong type"}},
        {"name not relative", fileWith(R"({"s": 1, "name": "/etc/passwd"})"), {"/etc/passwd is not a relative path"}},
        {"file without h", fileWith(R"({"s": 1, "name": "a"})"), {"manifest has no h"}},
        {"h a number", fileWith(R"({"s": 1, "name": "a", "h": 0})"), {"h has the wrong type"}},
        {"h too short",
         fileWith(R"({"s": 1, "name": "a", "h": ")" + kHashA.substr(1) + "\"}"),
         {"a sha256 must be 64 hex digits"}},
        {"h not hexadecimal",
         fileWith(R"({"s": 1, "name": "a", "h": ")" + kHashA.substr(1) + "g\"}"),
         {"a sha256 is not hexadecimal", "invalid digit found in string"}},
        {"e null", fileWith(R"({"s": 1, "name": "a", "h": ")" + kHashA + R"(", "e": null})"), {"e has the wrong type"}},
        {"e a string",
         fileWith(R"({"s": 1, "name": "a", "h": ")" + kHashA + R"(", "e": "true"})"),
         {"e has the wrong type"}},
        {"second file broken",
         fileWith(R"({"s": 1, "name": "a", "h": ")" + kHashA + R"("}, {"s": 1, "name": "b/../c", "h": ")" + kHashA +
                  "\"}"),
         {"b/../c is not a relative path"}},
        {"no jvmIdentifier", manifestWith("jvmIdentifier", ""), {"manifest has no jvmIdentifier"}},
        {"jvmIdentifier an array", manifestWith("jvmIdentifier", "[\"a\"]"), {"jvmIdentifier has the wrong type"}},
        {"jvmIdentifier not relative", manifestWith("jvmIdentifier", "\"../jdk\""), {"../jdk is not a relative path"}},
        {"jvmManifestHash an array", manifestWith("jvmManifestHash", "[]"), {"jvmManifestHash has the wrong type"}},
        {"jvmManifestHash null", manifestWith("jvmManifestHash", "null"), {"jvmManifestHash has the wrong type"}},
        {"hash not a string",
         manifestWith("jvmManifestHash", R"({"windows": 5})"),
         {"the manifest hash for windows is not a string"}},
        {"hash not base64",
         manifestWith("jvmManifestHash", R"({"windows": "YR=="})"),
         {"the manifest hash for windows is not base64", "non-zero trailing bits at offset 1"}},
        {"hash of 48 bytes (hexadecimal text)",
         manifestWith("jvmManifestHash", R"({"windows": ")" + kHashA + "\"}"),
         {"the manifest hash for windows is not a sha256"}},
        {"hash URL-safe",
         manifestWith("jvmManifestHash", R"({"windows": "-_"})"),
         {"the manifest hash for windows is not base64",
          "invalid length 2: not a whole number of four-character groups"}},
        {"hash of 31 bytes",
         manifestWith("jvmManifestHash", R"({"windows": ")" + hashOf31 + "\"}"),
         {"the manifest hash for windows is not a sha256"}},
        {"hash of 33 bytes",
         manifestWith("jvmManifestHash", R"({"linux": ")" + hashOf32 + R"(", "windows": ")" + hashOf33 + "\"}"),
         {"the manifest hash for windows is not a sha256"}},
        {"jvmNoVersionCheck a string",
         manifestWith("jvmNoVersionCheck", "\"true\""),
         {"jvmNoVersionCheck has the wrong type"}},
        {"jvmNoVersionCheck null", manifestWith("jvmNoVersionCheck", "null"), {"jvmNoVersionCheck has the wrong type"}},
        {"no commandLines", manifestWith("commandLines", ""), {"manifest has no commandLines"}},
        {"commandLines an object", manifestWith("commandLines", "{}"), {"commandLines has the wrong type"}},
        {"commandLines empty", manifestWith("commandLines", "[]"), {"the manifest gives no command line at all"}},
        {"command line not an object", lineWith("[\"-jar\"]"), {"manifest is not an object"}},
        {"no commandLine", lineWith(R"({"os": "windows"})"), {"manifest has no commandLine"}},
        {"commandLine a string", lineWith(R"({"commandLine": "-jar x"})"), {"commandLine has the wrong type"}},
        {"commandLine empty", lineWith(R"({"commandLine": []})"), {"the manifest leaves a command line empty"}},
        // Each element is checked before the list's length.
        {"an argument a number",
         lineWith(R"({"commandLine": ["-jar", 5]})"),
         {"a command line argument is not a string"}},
        {"an argument null", lineWith(R"({"commandLine": [null]})"), {"a command line argument is not a string"}},
        {"os a number", lineWith(R"({"commandLine": ["x"], "os": 5})"), {"os is neither a name nor a list of them"}},
        {"os null", lineWith(R"({"commandLine": ["x"], "os": null})"), {"os is neither a name nor a list of them"}},
        {"os element a number", lineWith(R"({"commandLine": ["x"], "os": ["windows", 1]})"), {"os is not a string"}},
        {"arch an object",
         lineWith(R"({"commandLine": ["x"], "arch": {}})"),
         {"arch is neither a name nor a list of them"}},
        {"arch element an array", lineWith(R"({"commandLine": ["x"], "arch": [["x64"]]})"), {"arch is not a string"}},
        // "os" is read before "arch".
        {"os and arch both broken",
         lineWith(R"({"commandLine": ["x"], "arch": 1, "os": 1})"),
         {"os is neither a name nor a list of them"}},
        {"environment an array",
         lineWith(R"({"commandLine": ["x"], "environment": []})"),
         {"environment has the wrong type"}},
        {"environment value a number",
         lineWith(R"({"commandLine": ["x"], "environment": {"JAVA_OPTS": 5}})"),
         {"the value of JAVA_OPTS is not a string"}},
        {"environment value null",
         lineWith(R"({"commandLine": ["x"], "environment": {"A": "1", "B": null}})"),
         {"the value of B is not a string"}},
        {"second command line broken",
         lineWith(R"({"commandLine": ["x"]}, {"commandLine": ["y"], "os": false})"),
         {"os is neither a name nor a list of them"}},
    };
    for (const Case& c : cases) {
        // The helpers hide the final text, so the trace prints the manifest exactly as it was
        // read.
        SCOPED_TRACE(c.what + ": " + c.manifest);
        EXPECT_EQ(failureOf(c.manifest), c.expected);
    }
}

TEST(ChannelManifest, EnvelopeFailuresComeFirst) {
    // A broken manifest that is not signed fails on the signature, not on its content.
    const std::string broken = R"({"version": 2})";
    // Built by hand because this envelope must lack the signature member altogether. Its content
    // has a numeric version, whose error would show if the content were read first.
    const std::string unsigned_ = R"({"manifest": ")" + encodeBase64(broken) + "\"}";
    auto manifest = ChannelManifest::fromEnvelope(unsigned_, testKeys());
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(manifest.error().messages(), Messages{"manifest has no ed25519"});
    // Signed with a key the table does not hold.
    const std::string foreign = *makeEnvelope(broken, {test::fixedKey("zundel.v1", "someone else")});
    manifest = ChannelManifest::fromEnvelope(foreign, testKeys());
    ASSERT_FALSE(manifest.has_value());
    // The message names zundel.v1 with a mismatch: a key that goes by that name but is a different
    // one gets its signature tried and refused.
    EXPECT_EQ(manifest.error().messages(),
              Messages{"no signature on the document holds up (zundel.v1: the signature does not match the document)"});
    // Once signed, the content is read.
    EXPECT_EQ(failureOf(broken), Messages{"version has the wrong type"});
    // Signed bytes that are not text.
    EXPECT_EQ(failureOf("\xff"), (Messages{"the manifest is not UTF-8", "invalid byte at offset 0"}));
}

using namespace std::string_literals;

// Each entry breaks at least one rule of checkRelativePath. The s suffix keeps the length of the
// literals with a NUL; without it the string would end at the NUL, and "..\0/x" would become "..".
const std::vector<std::string> kHostilePaths = {
    "",     "/",      "/a", "a/",   "a//b", "//",   ".",   "..",    "./a",   "a/.", "a/./b", "../a",
    "a/..", "a/../b", "\\", "a\\b", "C:",   "C:/a", "a:b", "a/b:c", "..\\a", "/a/", "a/b/",  "\\\\server\\share",
    // A NUL would cut the name short where the operating system reads it.
    "\0"s, "..\0"s, "..\0/x"s, "a\0b"s, "a/\0"s, "lib/a.jar\0.evil"s,
};

TEST(ChannelManifest, HostilePathsAreRefusedAsFileNamesAndRuntimeIdentifier) {
    for (const std::string& path : kHostilePaths) {
        SCOPED_TRACE(path);
        // Dumping the path as JSON escapes backslashes and NULs, so the reader gets back exactly
        // the bytes of the list entry.
        Json quotedPath = path;
        // The message repeats the path unchanged. For the empty path it therefore starts with the
        // space, and a NUL stays inside it.
        const Messages expected{path + " is not a relative path"};
        EXPECT_EQ(failureOf(fileWith(R"({"s": 1, "name": )" + quotedPath.dump() + R"(, "h": ")" + kHashA + "\"}")),
                  expected);
        // The runtime identifier goes through the same rule and must fail with the same message as
        // a file name.
        EXPECT_EQ(failureOf(manifestWith("jvmIdentifier", quotedPath.dump())), expected);
    }
}

TEST(CheckRelativePath, Table) {
    // Dots are refused only when "." or ".." is a whole component, so "...", "..a" and "a.." pass.
    // Spaces, non-ASCII letters and characters such as * or ? are no ground for refusal.
    const std::vector<std::string> accepted = {
        "a", "a/b/c", "jdk/17", ".a",     "a.",  "...",     "a/.../b", "a b",
        " ", "..a",   "a..",    "Ä/日本", "CON", "a/b.c/d", "~",       "a*?<>|\"",
    };
    for (const std::string& path : accepted) {
        auto checked = checkRelativePath(path);
        ASSERT_TRUE(checked.has_value()) << path;
        // The accepted path comes back byte for byte, with nothing normalised.
        EXPECT_EQ(*checked, path);
    }
    for (const std::string& path : kHostilePaths) {
        auto checked = checkRelativePath(path);
        ASSERT_FALSE(checked.has_value()) << path;
        EXPECT_EQ(checked.error().messages(), Messages{path + " is not a relative path"});
    }
}

// The rules stated another way: no "\", ":" or NUL, no "/" at either end, no
// "//", and no "." or ".." as a whole component.
bool referenceRelative(const std::string& p) {
    if (p.empty() || p.find('\\') != std::string::npos || p.find(':') != std::string::npos) return false;
    // Searched as a character: the literal "\0" would count as an empty text, which is found in
    // every string.
    if (p.find('\0') != std::string::npos) return false;
    // The empty string has already returned above; front() and back() must not be called on it.
    if (p.front() == '/' || p.back() == '/' || p.find("//") != std::string::npos) return false;
    // With a slash on both sides, each component stands between two slashes, and one search covers
    // the start, middle and end. "a/.." becomes "/a/../" and is found; "..a" becomes "/..a/" and
    // is not.
    const std::string framed = "/" + p + "/";
    return framed.find("/./") == std::string::npos && framed.find("/../") == std::string::npos;
}

TEST(CheckRelativePath, AgreesWithTheRulesOnRandomTexts) {
    // The fixed seed, used with a plain modulo instead of a library distribution, gives the same
    // texts on every run and platform, so a failure can be repeated.
    std::mt19937 random(33);
    // The last piece has no s suffix and so is an empty string; the loop below turns an empty
    // piece into one NUL character.
    const std::vector<std::string> pieces = {"a", "b", ".", "/", "\\", ":", " ", "é", "..", "\0"};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string path;
        // Zero to seven pieces, so the empty path turns up as well.
        const int length = random() % 8;
        for (int i = 0; i < length; ++i) {
            const std::string& piece = pieces[random() % pieces.size()];
            path += piece.empty() ? std::string(1, '\0') : piece;
        }
        auto checked = checkRelativePath(path);
        const bool expected = referenceRelative(path);
        // PrintToString shows a NUL or other unprintable character as an escape, which keeps the
        // failing path readable.
        ASSERT_EQ(checked.has_value(), expected) << testing::PrintToString(path);
        if (checked) {
            ASSERT_EQ(*checked, path);
            ++accepted;
        } else {
            ASSERT_EQ(checked.error().messages(), Messages{path + " is not a relative path"});
        }
    }
    // Guards against a run that tests almost nothing but refusals: more than one text in ten must
    // have been accepted.
    EXPECT_GT(accepted, 2000);
}

}  // namespace
}  // namespace zundel
