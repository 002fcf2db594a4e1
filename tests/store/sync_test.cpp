#include "store/sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "platform/text.h"
#include "store/recording_board.h"
#include "store/test_server.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;
using test::TestServer;
using test::trustingTestCa;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr bool kWindows = fs::path::preferred_separator == '\\';

// --- the keep set's path equality --------------------------------------------

TEST(KeepSetPaths, EqualityIgnoresRepeatedSeparatorsAndDots) {
    const TreePathEqual equal;
    const TreePathHash hash;
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    std::vector<Case> cases = {
        {"root/a/b", "root/a/b", true},
        {"root/a/b", "root//a///b", true},
        {"root/a/b", "root/./a/./b/.", true},
        {"root/a/b", "root/a/b/", true},
        {"root/a/b", "root/A/b", false},  // letter case matters
        {"root/a/b", "root/a/b/c", false},
        {"root/ab", "root/a/b", false},
        {"root/a..b", "root/a/b", false},
        {"root/a/../b", "root/b", false},  // ".." is a name like any other here
    };
    if (kWindows) {
        cases.push_back({"C:\\t\\a/b", "C:\\t\\a\\b", true});
        cases.push_back({"C:\\t\\\\a", "C:/t/a", true});
    } else {
        cases.push_back({"root/a\\b", "root/a/b", false});  // an ordinary character on Linux
    }
    for (const Case& c : cases) {
        const fs::path a = platform::pathFromUtf8(c.a), b = platform::pathFromUtf8(c.b);
        EXPECT_EQ(equal(a, b), c.same) << c.a << " vs " << c.b;
        if (c.same) {
            EXPECT_EQ(hash(a), hash(b)) << c.a << " vs " << c.b;
        }
    }
}

TEST(KeepSetPaths, RandomSpellingsOfOnePathAreEqualAndHashAlike) {
    std::mt19937 random(4242);
    const TreePathEqual equal;
    const TreePathHash hash;
    const std::string separators = kWindows ? "/\\" : "/";
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> parts;
        const int count = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            std::string part;
            const int length = 1 + static_cast<int>(random() % 5);
            for (int k = 0; k < length; ++k) part += "abAB.-_x"[random() % 8];
            if (part == "." || part == "..") part += "z";
            parts.push_back(part);
        }
        auto spell = [&] {
            std::string text = "top";
            for (const auto& part : parts) {
                const int extra = static_cast<int>(random() % 3);
                text += separators[random() % separators.size()];
                for (int k = 0; k < extra; ++k) {
                    text += (random() % 2) ? std::string(".") : std::string();
                    text += separators[random() % separators.size()];
                }
                text += part;
            }
            if (random() % 2) text += separators[0];
            return platform::pathFromUtf8(text);
        };
        const fs::path a = spell(), b = spell();
        ASSERT_TRUE(equal(a, b)) << platform::pathText(a) << " vs " << platform::pathText(b);
        ASSERT_EQ(hash(a), hash(b));
        // Changing one letter's case of one component makes them differ.
        std::string changed = platform::pathText(b);
        const std::size_t at = changed.find_first_of("abAB", 4);
        if (at != std::string::npos) {
            changed[at] ^= 0x20;
            ASSERT_FALSE(equal(a, platform::pathFromUtf8(changed))) << changed;
        }
    }
}

TEST(EntryFullPath, JoinsWithOneSeparatorAndKeepsForwardSlashes) {
    const std::string sep = kWindows ? "\\" : "/";
    EXPECT_EQ(platform::pathText(entryFullPath(platform::pathFromUtf8("base"), "lib/x.jar")), "base" + sep + "lib/x.jar");
    EXPECT_EQ(platform::pathText(entryFullPath(platform::pathFromUtf8("base/"), "x")), "base/x");
}

// --- syncTree against the test server ----------------------------------------

class SyncTreeTest : public ::testing::Test {
protected:
    const TestServer& server = TestServer::get();
    std::string tag = test::uniqueTag();
    test::TempDir dir;
    fs::path root = dir.path() / "tree";
    test::RecordingBoard recording;
    SyncSettings settings = [] {
        SyncSettings s;
        s.fetch = trustingTestCa(FetchProfile::Object);
        return s;
    }();

    // Objects are addressed by path under the server's tag; the path names
    // the behaviour, so "bytes/100" is an object of 100 pattern bytes.
    std::string baseUrl() const { return server.url(tag + "/"); }
    FileEntry patternEntry(const std::string& path, std::size_t size) const {
        return FileEntry{path, sha256(patternBytes(size)), size, false};
    }
    Status sync(const std::vector<FileEntry>& entries) {
        Status result =
            syncTree(entries, root, baseUrl(), ObjectAddressing::ByPath, "лаунчер", recording.board(), settings);
        if (!result) std::printf("syncTree: %s\n", result.error().logText().c_str());
        return result;
    }
    fs::path at(const std::string& relative) const { return root / platform::pathFromUtf8(relative); }
    std::vector<std::string> downloadingLines() const {
        std::vector<std::string> lines;
        for (const auto& line : recording.lines())
            if (line == "Загружается лаунчер") lines.push_back(line);
        return lines;
    }
};

TEST_F(SyncTreeTest, AnEmptyListPrunesEverythingButTheRoot) {
    fs::create_directories(root / "a" / "b");
    test::writeFile(root / "top.txt", "1");
    test::writeFile(root / "a" / "b" / "deep.txt", "2");
    fs::create_directories(root / "empty-dir");
    ASSERT_TRUE(sync({}));
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_empty(root));
    const auto lines = recording.lines();
    EXPECT_THAT(lines, Contains("Удаляется top.txt"));
    EXPECT_THAT(lines, Contains("Удаляется deep.txt"));
    EXPECT_THAT(downloadingLines(), IsEmpty());
    EXPECT_EQ(server.counts(tag).requests, 0u);
}

TEST_F(SyncTreeTest, DownloadsWhatIsMissingThenFindsEverythingCurrent) {
    const std::vector<FileEntry> entries = {patternEntry("bytes/1000", 1000), patternEntry("chunked/70000", 70000),
                                            patternEntry("bytes/0", 0)};
    ASSERT_TRUE(sync(entries));
    EXPECT_TRUE(test::readFile(at("bytes/1000")) == patternBytes(1000));
    EXPECT_TRUE(test::readFile(at("chunked/70000")) == patternBytes(70000));
    EXPECT_EQ(fs::file_size(at("bytes/0")), 0u);
    EXPECT_EQ(server.counts(tag).requests, 2u);  // the empty object needs no request
    const auto states = recording.states();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().statusLine, "Загружается лаунчер");
    ASSERT_TRUE(states.back().progress.has_value());
    EXPECT_FLOAT_EQ(*states.back().progress, 1.0f);

    test::RecordingBoard second;
    ASSERT_TRUE(syncTree(entries, root, baseUrl(), ObjectAddressing::ByPath, "лаунчер", second.board(), settings));
    EXPECT_EQ(server.counts(tag).requests, 2u);  // nothing downloaded again
    for (const auto& line : second.lines()) EXPECT_NE(line, "Загружается лаунчер");
}

TEST_F(SyncTreeTest, ALeftoverStagingFileIsRemovedWithItsName) {
    const FileEntry entry = patternEntry("bytes/10", 10);
    fs::create_directories(at("bytes"));
    test::writeFile(at("bytes/10.part"), "half");
    ASSERT_TRUE(sync({entry}));
    EXPECT_THAT(recording.lines(), Contains("Удаляется 10.part"));
    EXPECT_FALSE(fs::exists(at("bytes/10.part")));
    EXPECT_TRUE(test::readFile(at("bytes/10")) == patternBytes(10));
}

TEST_F(SyncTreeTest, ADirectoryWhereAFileBelongsIsReplaced) {
    fs::create_directories(at("bytes/20/inner"));
    test::writeFile(at("bytes/20/inner/f"), "x");
    ASSERT_TRUE(sync({patternEntry("bytes/20", 20)}));
    EXPECT_TRUE(fs::is_regular_file(at("bytes/20")));
    EXPECT_TRUE(test::readFile(at("bytes/20")) == patternBytes(20));
}

TEST_F(SyncTreeTest, OneDigestIsDownloadedOnceAndCopied) {
    // Two paths, one content: the second path's URL is never asked for.
    const FileEntry first = patternEntry("bytes/5000", 5000);
    FileEntry second = first;
    second.path = "status/404";
    ASSERT_TRUE(sync({first, second}));
    EXPECT_EQ(server.counts(tag).requests, 1u);
    EXPECT_TRUE(test::readFile(at("status/404")) == patternBytes(5000));
    // The total counts the object once: the final fraction is exactly 1.
    const auto states = recording.states();
    ASSERT_TRUE(states.back().progress.has_value());
    EXPECT_FLOAT_EQ(*states.back().progress, 1.0f);
}

TEST_F(SyncTreeTest, OneDigestWithOneCurrentCopyIsDownloadedNotCopied) {
    const FileEntry current = patternEntry("bytes/300", 300);
    FileEntry missing = current;
    missing.path = "chunked/300";
    fs::create_directories(at("bytes"));
    test::writeFile(at("bytes/300"), patternBytes(300));
    ASSERT_TRUE(sync({current, missing}));
    EXPECT_EQ(server.counts(tag).requests, 1u);
    EXPECT_TRUE(test::readFile(at("chunked/300")) == patternBytes(300));
}

TEST_F(SyncTreeTest, NamesDifferingOnlyInCaseAreReplaced) {
    if (kWindows) GTEST_SKIP() << "one file on a case-insensitive file system";
    fs::create_directories(at("bytes"));
    test::writeFile(at("BYTES-x"), "wrong case");
    ASSERT_TRUE(sync({patternEntry("bytes/7", 7)}));
    EXPECT_FALSE(fs::exists(at("BYTES-x")));
    EXPECT_TRUE(fs::exists(at("bytes/7")));
}

TEST_F(SyncTreeTest, ATotalOfZeroPostsNoFraction) {
    ASSERT_TRUE(sync({FileEntry{"a/empty", Store::emptyDigest(), 0, false}}));
    bool sawDownloading = false;
    for (const auto& state : recording.states()) {
        if (state.statusLine != "Загружается лаунчер") continue;
        sawDownloading = true;
        EXPECT_FALSE(state.progress.has_value());
    }
    EXPECT_TRUE(sawDownloading);
}

TEST_F(SyncTreeTest, TheFirstFailureStopsNewJobsAndIsReturned) {
    // Twenty slow objects, the fifth of which can never be had: it fails fast,
    // while the seven other threads still hold their first jobs.
    std::vector<FileEntry> entries;
    for (int i = 0; i < 20; ++i) {
        const std::size_t size = 1000 + static_cast<std::size_t>(i);
        entries.push_back(patternEntry("slow/" + std::to_string(size) + "/250/400", size));
    }
    entries[4] = FileEntry{"status/500", sha256("never"), 5, false};
    const auto result = sync(entries);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().messages()[0], "fetching " + baseUrl() + "status/500");
    for (int i = 0; i < 8; ++i) {
        if (i == 4) continue;
        EXPECT_TRUE(fs::exists(at(entries[static_cast<std::size_t>(i)].path))) << "job " << i << " was held";
    }
    for (std::size_t i = 8; i < entries.size(); ++i)
        EXPECT_FALSE(fs::exists(at(entries[i].path))) << "job " << i << " started after the failure";
    EXPECT_EQ(recording.lines().back(), "Загружается лаунчер");
}

TEST_F(SyncTreeTest, TheRootCannotBeCreated) {
    test::writeFile(dir.path() / "file", "x");
    root = dir.path() / "file" / "tree";
    const auto result = sync({});
    ASSERT_FALSE(result);
    ASSERT_EQ(result.error().messages().size(), 2u);
    EXPECT_EQ(result.error().messages()[0], "creating " + platform::pathText(root));
}

TEST_F(SyncTreeTest, LinksArePrunedWithoutBeingFollowed) {
    test::TempDir outside;
    test::writeFile(outside.path() / "precious", "keep me");
    fs::create_directories(root);
    std::error_code error;
    fs::create_directory_symlink(outside.path(), root / "dirlink", error);
    if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
    fs::create_symlink(outside.path() / "precious", root / "filelink", error);
    ASSERT_TRUE(sync({}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dirlink")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "filelink")));
    EXPECT_EQ(test::readFile(outside.path() / "precious"), "keep me");
}

TEST_F(SyncTreeTest, ExecutableEntriesGetTheExecutablePermission) {
    if (kWindows) GTEST_SKIP() << "no executable permission on Windows";
    FileEntry tool = patternEntry("bytes/64", 64);
    tool.flagE = true;
    ASSERT_TRUE(sync({tool, patternEntry("bytes/65", 65)}));
    using fs::perms;
    EXPECT_NE(fs::status(at("bytes/64")).permissions() & perms::owner_exec, perms::none);
    EXPECT_EQ(fs::status(at("bytes/65")).permissions() & perms::owner_exec, perms::none);
}

}  // namespace
}  // namespace zundel
