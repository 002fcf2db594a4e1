/*
 * Checks the manifest writers against the readers: what goes into treeManifestText or
 * channelManifestText has to come back out of TreeManifest::parse or
 * ChannelManifest::fromEnvelope. The tree manifest travels through gzip on the way, the channel
 * manifest through an envelope signed with the launcher test key. Both tests share kFiles, whose
 * order matters, because one reader sorts the entries and the other keeps them as written.
 */
#include "channel/manifest_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "channel/test_keys.h"
#include "channel/tree_manifest.h"

namespace zundel {
namespace {

// The digest is made from the path and the size together, so a digest that ends up on the wrong
// entry of kFiles shows in the comparison.
FileEntry file(std::string path, std::uint64_t size, bool executable) {
    return FileEntry{path, sha256(path + std::to_string(size)), size, executable};
}

// Files out of byte order, with paths the readers must keep byte for byte and
// sizes a double holds only just.
const std::vector<FileEntry> kFiles = {
    file("lib/modules", 4294967297, false),
    file("bin/java", 0, true),
    file("é/日本.txt", 9007199254740992, false),
    file("Z", 1, true),
    file("a-b", 5, false),
    file("a/y", 6, false),
};

TEST(ManifestWriter, TheTreeManifestReadsBackAsWritten) {
    struct Case {
        std::vector<FileEntry> files;
        std::int64_t version;
    };
    // Besides the full list these cover no files at all, a negative version, and a version of
    // 2^53.
    const std::vector<Case> cases = {
        {kFiles, 17},
        {{}, 0},
        {{file("bin/java", 3, true)}, -5},
        {{file("bin/java", 3, false)}, std::int64_t{1} << 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string text = treeManifestText(c.files, c.version);
        auto decompressed = TreeManifest::decompress(treeManifestGzip(text));
        ASSERT_TRUE(decompressed) << decompressed.error().logText();
        EXPECT_EQ(*decompressed, text);
        auto read = TreeManifest::parse(*decompressed);
        ASSERT_TRUE(read) << read.error().logText();
        EXPECT_EQ(read->version, c.version);
        // The reader gives the files sorted by the bytes of their paths.
        std::vector<FileEntry> sorted = c.files;
        // std::string compares its characters as unsigned bytes, so kFiles comes out as Z, a-b,
        // a/y, bin/java, lib/modules, é/日本.txt: '-' (0x2D) sorts before '/' (0x2F), and the first
        // byte of é (0xC3) after every ASCII letter.
        std::sort(sorted.begin(), sorted.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
        EXPECT_EQ(read->files, sorted);
    }
}

TEST(ManifestWriter, TheChannelManifestReadsBackAsWritten) {
    const Json commandLines = parseJson(R"([
        {"commandLine": ["-Xmx1G", "-jar", "${launcherFiles}/a.jar"], "os": "windows", "arch": ["x64", "arm64"],
         "environment": {"B": "2", "A": "1"}, "other": 5},
        {"commandLine": ["-jar", "x"], "os": []}
    ])").value();
    // What the JSON above has to read as: a bare "os" string becomes a list of one, an empty list
    // stays an empty list while a missing "arch" is nullopt, and the member "other" leaves no
    // trace.
    const std::vector<CommandLine> readLines = {
        {{"-Xmx1G", "-jar", "${launcherFiles}/a.jar"},
         std::vector<std::string>{"windows"},
         std::vector<std::string>{"x64", "arm64"},
         {{"A", "1"}, {"B", "2"}}},
        {{"-jar", "x"}, std::vector<std::string>{}, std::nullopt, {}},
    };
    const std::map<std::string, Sha256Digest> pins = {{"linux", sha256("linux")}, {"windows", sha256("windows")}};
    struct Case {
        std::vector<FileEntry> files;
        std::string jvm;
        std::map<std::string, Sha256Digest> pins;
        bool noVersionCheck;
    };
    const std::vector<Case> cases = {
        {kFiles, "jre-17", pins, true},
        {{}, "gamma/17", {}, false},
        {{file("launcher.jar", 3, false)}, "jre-17", {{"linux", sha256("x")}}, false},
    };
    for (const Case& c : cases) {
        // Two cases share the name jre-17, so the file count is added to tell them apart.
        SCOPED_TRACE(c.jvm + " " + std::to_string(c.files.size()));
        const std::string text = channelManifestText(c.files, c.jvm, c.pins, c.noVersionCheck, commandLines);
        auto read = ChannelManifest::fromEnvelope(test::envelopeOf(text), test::testKeys());
        ASSERT_TRUE(read) << read.error().logText();
        EXPECT_EQ(read->files, c.files);  // in the order written
        EXPECT_EQ(read->jvmIdentifier, c.jvm);
        EXPECT_EQ(read->jvmManifestHash, c.pins);
        EXPECT_EQ(read->jvmNoVersionCheck, c.noVersionCheck);
        EXPECT_EQ(read->commandLines, readLines);
        // The optional members stand only when they say something.
        EXPECT_EQ(text.find("jvmManifestHash") != std::string::npos, !c.pins.empty());
        // The last case has pins but no flag, which shows that the two members come and go
        // independently.
        EXPECT_EQ(text.find("jvmNoVersionCheck") != std::string::npos, c.noVersionCheck);
    }
}

}  // namespace
}  // namespace zundel
