/*
 * Tests how a directory tree is brought in line with a list of entries: which paths count as
 * equal, which lists are refused, what is pruned, and what is downloaded, copied or left alone.
 * The tests of path equality and of distinctEntries work on values alone, while the fixture tests
 * run syncTree on a temporary tree against the shared test server. Each fixture has its own tag,
 * so the request counts it reads are its own. A recording board keeps the posted states, from
 * which status lines and progress are checked.
 */
#include "store/sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "platform/text.h"
#include "support/recording_board.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;
using test::TestServer;
using test::trustingTestCa;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Taken from the library's separator at compile time. It decides which separators the path tests
// use, which equality cases are added and which tests are skipped.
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
    // A backslash separates components only on Windows, so "a\b" is two names there and a single
    // name elsewhere. The expected answer for such a pair therefore depends on the platform.
    if (kWindows) {
        cases.push_back({"C:\\t\\a/b", "C:\\t\\a\\b", true});
        cases.push_back({"C:\\t\\\\a", "C:/t/a", true});
    } else {
        cases.push_back({"root/a\\b", "root/a/b", false});  // an ordinary character on Linux
    }
    for (const Case& c : cases) {
        const fs::path a = platform::pathFromUtf8(c.a), b = platform::pathFromUtf8(c.b);
        EXPECT_EQ(equal(a, b), c.same) << c.a << " vs " << c.b;
        // Equal paths must share a hash, or a hashed set would miss an entry spelled another way.
        // Unequal paths may collide, so nothing is asked of them.
        if (c.same) {
            EXPECT_EQ(hash(a), hash(b)) << c.a << " vs " << c.b;
        }
    }
}

TEST(KeepSetPaths, RandomSpellingsOfOnePathAreEqualAndHashAlike) {
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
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
            // A bare "." is skipped by the comparison, so it would not count as a component. With
            // the suffix, "." becomes ".z" and ".." becomes "..z", both ordinary names.
            if (part == "." || part == "..") part += "z";
            parts.push_back(part);
        }
        // Writes the same components with random noise between them. After the first separator
        // come up to two extra pieces, each "/" or "./", so "top" and "a" may become "top/a",
        // "top//a" or "top/.//a". Each call draws afresh, which is why two calls give two
        // spellings of one path.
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
        // Starts at index 4, just past "top" and its first separator. A path whose parts hold none
        // of these letters gives npos, and the round then skips the case check.
        const std::size_t at = changed.find_first_of("abAB", 4);
        if (at != std::string::npos) {
            // Bit 0x20 is the only difference between the two cases of an ASCII letter: "a" is
            // 0x61 and "A" is 0x41.
            changed[at] ^= 0x20;
            ASSERT_FALSE(equal(a, platform::pathFromUtf8(changed))) << changed;
        }
    }
}

TEST(EntryFullPath, JoinsWithOneSeparatorAndKeepsForwardSlashes) {
    const std::string sep = kWindows ? "\\" : "/";
    EXPECT_EQ(platform::pathText(entryFullPath(platform::pathFromUtf8("base"), "lib/x.jar")), "base" + sep + "lib/x.jar");
    // A base that already ends in a separator gets no second one, and its forward slash is kept on
    // Windows too, so the expected text is the same on both platforms.
    EXPECT_EQ(platform::pathText(entryFullPath(platform::pathFromUtf8("base/"), "x")), "base/x");
}

// --- syncTree against the test server ----------------------------------------

class SyncTreeTest : public ::testing::Test {
protected:
    const TestServer& server = TestServer::get();
    std::string tag = test::uniqueTag();
    test::TempDir dir;
    // Only named here, not created, so tests that don't make it themselves also check that
    // syncTree does. It must stay below dir, because members are initialised in the order they are
    // declared.
    fs::path root = dir.path() / "tree";
    test::RecordingBoard recording;
    // Only the fetch profile is replaced, so that the test server's certificate is accepted. The
    // other settings keep their defaults.
    SyncSettings settings = [] {
        SyncSettings s;
        s.fetch = trustingTestCa(FetchProfile::Object);
        return s;
    }();

    // Objects are addressed by path under the server's tag; the path names
    // the behaviour, so "bytes/100" is an object of 100 pattern bytes.
    std::string baseUrl() const { return server.url(tag + "/"); }
    // Takes the digest from locally made pattern bytes, so an entry matches what the server sends
    // only if the size agrees with the number in the path.
    FileEntry patternEntry(const std::string& path, std::size_t size) const {
        return FileEntry{path, sha256(patternBytes(size)), size, false};
    }
    // Prints the error's log text on failure, since a failed ASSERT_TRUE on the result would not
    // by itself show the cause. Tests that expect a failure print it as well.
    [[nodiscard]] Status sync(const std::vector<FileEntry>& entries) {
        Status result =
            syncTree(entries, root, baseUrl(), ObjectAddressing::ByPath, "лаунчер", recording.board(), settings);
        if (!result) std::printf("syncTree: %s\n", result.error().logText().c_str());
        return result;
    }
    // Entry paths are UTF-8, and going through pathFromUtf8 keeps names outside ASCII correct
    // where the native path encoding is another one.
    fs::path at(const std::string& relative) const { return root / platform::pathFromUtf8(relative); }
    std::vector<std::string> downloadingLines() const {
        std::vector<std::string> lines;
        for (const auto& line : recording.lines())
            if (line == "Загружается лаунчер") lines.push_back(line);
        return lines;
    }
};

// With nothing listed, the keep set protects only the root. The status lines show the bare file
// name, so "a/b/deep.txt" is reported as "deep.txt".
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
    // The total is 1000 + 70000 + 0 bytes, and the last posted state must have reached all of it.
    EXPECT_FLOAT_EQ(*states.back().progress, 1.0f);

    // A fresh board is needed because the first one still holds the downloading lines of the first
    // run. The server's count goes on adding up under the same tag, so an unchanged 2 means no new
    // request.
    test::RecordingBoard second;
    ASSERT_TRUE(syncTree(entries, root, baseUrl(), ObjectAddressing::ByPath, "лаунчер", second.board(), settings));
    EXPECT_EQ(server.counts(tag).requests, 2u);  // nothing downloaded again
    for (const auto& line : second.lines()) EXPECT_NE(line, "Загружается лаунчер");
}

// The staging name is not in the list, so pruning removes it like any stray file, with its own
// status line, before the download makes and moves a new one.
TEST_F(SyncTreeTest, ALeftoverStagingFileIsRemovedWithItsName) {
    const FileEntry entry = patternEntry("bytes/10", 10);
    fs::create_directories(at("bytes"));
    test::writeFile(at("bytes/10.part"), "half");
    ASSERT_TRUE(sync({entry}));
    EXPECT_THAT(recording.lines(), Contains("Удаляется 10.part"));
    EXPECT_FALSE(fs::exists(at("bytes/10.part")));
    EXPECT_TRUE(test::readFile(at("bytes/10")) == patternBytes(10));
}

// The path itself is listed, so its name alone would keep it. The sync must also see that a
// directory stands there and remove it with its contents, or the move into place would fail.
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
    // If both paths were counted, the total would be 10000 while only 5000 bytes arrive, and the
    // fraction would stop at 0.5.
    EXPECT_FLOAT_EQ(*states.back().progress, 1.0f);
}

// Copies are made only among the targets that need the object in this run. A current file with the
// same digest is not used as a source, so the missing path costs one request.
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

// The empty file is missing, so there is a job and the downloading line is posted, but the total
// is 0 bytes and a fraction would mean dividing by zero. The progress must be left unset instead.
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
        // Each entry gets a size of its own, 1000 to 1019, and so a digest of its own. With equal
        // sizes the entries would share one object and be fetched as a single job.
        const std::size_t size = 1000 + static_cast<std::size_t>(i);
        entries.push_back(patternEntry("slow/" + std::to_string(size) + "/250/400", size));
    }
    // The size is not 0, so the job does send its request and fails on the answer.
    entries[4] = FileEntry{"status/500", sha256("never"), 5, false};
    const auto result = sync(entries);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().messages()[0], "fetching " + baseUrl() + "status/500");
    // Eight threads take jobs 0 to 7 at the start. Those already running when job 4 fails are
    // allowed to finish, so their files must be there once syncTree returns.
    for (int i = 0; i < 8; ++i) {
        if (i == 4) continue;
        EXPECT_TRUE(fs::exists(at(entries[static_cast<std::size_t>(i)].path))) << "job " << i << " was held";
    }
    // Holds only while the failure arrives before any slow job ends, because a thread that got
    // free earlier would take job 8. Keep the slow objects slower than the failing one when
    // changing either.
    for (std::size_t i = 8; i < entries.size(); ++i)
        EXPECT_FALSE(fs::exists(at(entries[i].path))) << "job " << i << " started after the failure";
    EXPECT_EQ(recording.lines().back(), "Загружается лаунчер");
}

TEST_F(SyncTreeTest, TheRootCannotBeCreated) {
    test::writeFile(dir.path() / "file", "x");
    // A directory can't be made below a regular file, so creating the root fails on every
    // platform, without relying on permissions.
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
    // Asks for the link's own status. A plain exists on the path would follow the link, and would
    // also say false for a link that is still there but leads nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dirlink")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "filelink")));
    EXPECT_EQ(test::readFile(outside.path() / "precious"), "keep me");
}

// --- lists that would have two downloads write one file ----------------------

// Full paths of entries, as messages show them.
std::string full(const fs::path& root, const std::string& path) {
    // Uses the same join as the code under test, so the expected messages have the right
    // separators on each platform.
    return platform::pathText(entryFullPath(root, path));
}

TEST_F(SyncTreeTest, ListsThatNameOneFileTwiceAreRefusedBeforeAnythingIsTouched) {
    const Sha256Digest one = sha256("one"), two = sha256("two");
    struct Case {
        std::vector<std::pair<std::string, Sha256Digest>> entries;
        // The message, with {0} and {1} standing for the full paths of the
        // first and second entry.
        std::string message;
    };
    // These rules hold on every platform, so a list that is fine on Linux is still refused if
    // another file system would merge its names. Equal content is no excuse: "lib/A.jar" and
    // "lib/a.jar" with one digest are refused too. Several clashes appear in both orders, because
    // the message must name the file and the directory or staging file by their roles and not by
    // their place in the list.
    const std::vector<Case> cases = {
        {{{"lib/a.jar", one}, {"lib/a.jar", two}}, "{0} is listed twice"},
        {{{"lib/A.jar", one}, {"lib/a.jar", two}}, "{0} and {1} name the same file"},
        {{{"lib/A.jar", one}, {"lib/a.jar", one}}, "{0} and {1} name the same file"},
        {{{"LIB/x", one}, {"lib/x", two}}, "{0} and {1} name the same file"},
        {{{"a.jar", one}, {"a.jar.", two}}, "{0} and {1} name the same file"},
        {{{"a.jar", one}, {"a.jar  ", two}}, "{0} and {1} name the same file"},
        {{{"d./a", one}, {"d/a", two}}, "{0} and {1} name the same file"},
        {{{"Ключ.jar", one}, {"ключ.jar", two}}, "{0} and {1} name the same file"},
        {{{"ÄÖ.jar", one}, {"äö.jar", two}}, "{0} and {1} name the same file"},
        {{{"a.jar", one}, {"a.jar.part", two}}, "{1} collides with the staging file of {0}"},
        {{{"a.jar.part", two}, {"a.jar", one}}, "{0} collides with the staging file of {1}"},
        {{{"A.JAR", one}, {"a.jar.Part", two}}, "{1} collides with the staging file of {0}"},
        {{{"a.jar", one}, {"a.jar.part/x", two}}, "{1} collides with the staging file of {0}"},
        {{{"a", one}, {"a/b", two}}, "{0} is both a file and the directory of {1}"},
        {{{"a/b/c", one}, {"a/b", two}}, "{1} is both a file and the directory of {0}"},
        {{{"A", one}, {"a/b", two}}, "{0} is both a file and the directory of {1}"},
    };
    fs::create_directories(root);
    // Bait for the pruning step: if a list were checked only after pruning had begun, this file
    // would be gone and the snapshots would differ.
    test::writeFile(root / "unlisted", "would be pruned");
    const auto before = test::snapshotOf(dir.path());
    for (const Case& c : cases) {
        std::vector<FileEntry> entries;
        for (const auto& [path, digest] : c.entries) entries.push_back(FileEntry{path, digest, 3, false});
        std::string expected = c.message;
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string_view mark = i == 0 ? "{0}" : "{1}";
            // The text for one listed path has no second mark, so a mark that isn't found is
            // passed over. Replacing a single occurrence is enough, as no message repeats one.
            if (const auto at = expected.find(mark); at != std::string::npos)
                expected.replace(at, mark.size(), full(root, c.entries[i].first));
        }
        SCOPED_TRACE(expected);
        const auto result = sync(entries);
        ASSERT_FALSE(result);
        EXPECT_THAT(result.error().messages(), ElementsAre(expected));
    }
    EXPECT_EQ(test::snapshotOf(dir.path()), before);  // nothing pruned, nothing written
    EXPECT_EQ(server.counts(tag).requests, 0u);
    EXPECT_THAT(recording.lines(), IsEmpty());
}

TEST_F(SyncTreeTest, AnEntryRepeatedExactlyIsPlacedOnce) {
    const FileEntry entry = patternEntry("bytes/900", 900);
    // The repeat is not next to its twin, so dropping only adjacent duplicates would not pass.
    // Three entries with two distinct objects make two requests.
    ASSERT_TRUE(sync({entry, patternEntry("bytes/901", 901), entry}));
    EXPECT_TRUE(test::readFile(at("bytes/900")) == patternBytes(900));
    EXPECT_TRUE(test::readFile(at("bytes/901")) == patternBytes(901));
    EXPECT_EQ(server.counts(tag).requests, 2u);
    // The shorter list no longer names "bytes/901", so that file is pruned, while the other is
    // current and costs no request.
    ASSERT_TRUE(sync({entry, entry}));  // and then it is current
    EXPECT_FALSE(fs::exists(at("bytes/901")));
    EXPECT_EQ(server.counts(tag).requests, 2u);
}

TEST_F(SyncTreeTest, NamesThatMeetNoOtherAreAccepted) {
    // Near misses of the refused lists: a staging-like name without its file,
    // a prefix that is not a whole component, names that differ in more than
    // letter case. (Empty objects: nothing needs downloading.)
    std::vector<FileEntry> entries;
    // Only dots at the end of a component are ignored, so "lib/.b.jar" and "lib/b.jar" stay apart,
    // and so do names with dots inside. "lib/a" is no directory of "lib/ab/c", since the next
    // character is "b" and not a separator.
    for (const char* path : {"lib/a.jar.part", "lib/a", "lib/ab/c", "lib/b.jar", "lib/b.jar.part.old", "lib/.b.jar",
                             "lib/Ключ", "lib/ключи", "lib/a..jar", "lib/a.jar.partx"})
        entries.push_back(FileEntry{path, Store::emptyDigest(), 0, false});
    ASSERT_TRUE(sync(entries));
    for (const FileEntry& entry : entries) EXPECT_TRUE(fs::is_regular_file(at(entry.path))) << entry.path;
    EXPECT_EQ(server.counts(tag).requests, 0u);
}

// The rules of `distinctEntries` written out pair by pair, for names made of
// ASCII letters, dots, spaces and "/": two entries clash when their names are
// equal ignoring letter case and trailing dots and spaces of each component
// (unless the entries are exactly equal: a repeat), when one names the other's
// staging file or a directory on the way to it, or when one is a directory on
// the way to the other.
std::string looseName(const std::string& path) {
    std::string out, component;
    auto flush = [&] {
        while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
        // The cast to unsigned char is required, because tolower is undefined for negative values
        // other than EOF and char may be signed. This handles ASCII only, which is all the random
        // names contain.
        for (char& c : component) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out += component;
        component.clear();
    };
    for (char c : path) {
        if (c == '/') {
            flush();
            out += '/';
        } else {
            component += c;
        }
    }
    // The last component has no "/" after it, so it must be flushed here or it would be lost.
    flush();
    return out;
}
// Expects both names in loose form. The character after the prefix must be a separator: "a" is on
// the way to "a/b" but not to "ab/c", and a path is not on the way to itself.
bool onTheWay(const std::string& directory, const std::string& path) {
    return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}
bool clash(const FileEntry& a, const FileEntry& b) {
    // An exact repeat is dropped and not refused, so it must be let through before the names are
    // compared, where it would count as equal.
    if (a == b) return false;
    const std::string x = looseName(a.path), y = looseName(b.path);
    // The suffix is added before the name is loosened, because the dots of "a." are no longer
    // trailing in "a..part". So "a." and "a.part" don't clash, while "a" and "a.part" do.
    const std::string xs = looseName(a.path + ".part"), ys = looseName(b.path + ".part");
    return x == y || xs == y || ys == x || onTheWay(xs, y) || onTheWay(ys, x) || onTheWay(x, y) || onTheWay(y, x);
}

// Checks distinctEntries against the plain pairwise rules above on 20000 short lists. It must
// refuse exactly the lists with a clashing pair, and otherwise return the entries without their
// repeats, in list order.
TEST(DistinctEntries, AgreesWithThePairwiseRulesOnRandomLists) {
    std::mt19937 random(2024);
    // A few names that differ only in case, trailing characters or the staging suffix make clashes
    // frequent. One to four entries of one to three components keep enough lists free of them.
    const std::vector<std::string> names = {"a", "A", "b", "a.", "a ", "a.part", "A.PART", "b.part", "a.part.", "c"};
    const std::vector<Sha256Digest> digests = {sha256("x"), sha256("y")};
    const fs::path root = platform::pathFromUtf8("top");
    int accepted = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<FileEntry> entries;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            std::string path = names[random() % names.size()];
            const int depth = static_cast<int>(random() % 3);
            for (int k = 0; k < depth; ++k) path += "/" + names[random() % names.size()];
            entries.push_back(FileEntry{path, digests[random() % 2], 1, false});
        }
        bool expectClash = false;
        std::vector<FileEntry> expectKept;
        // Compares each entry with all earlier ones, so each pair is seen once. The first of
        // several exact repeats is the one kept, which fixes the expected order.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            bool repeat = false;
            for (std::size_t j = 0; j < i; ++j) {
                expectClash = expectClash || clash(entries[j], entries[i]);
                repeat = repeat || entries[j] == entries[i];
            }
            if (!repeat) expectKept.push_back(entries[i]);
        }
        auto kept = distinctEntries(entries, root);
        std::string listed;
        for (const FileEntry& e : entries) listed += "[" + e.path + "] ";
        ASSERT_EQ(kept.has_value(), !expectClash) << listed << (kept ? "" : kept.error().logText());
        if (kept) {
            ASSERT_EQ(*kept, expectKept) << listed;
            ++accepted;
        } else {
            // A list may hold several clashes, but the refusal reports a single message.
            ASSERT_EQ(kept.error().messages().size(), 1u);
            ++refused;
        }
    }
    // Guards the test itself: if the names or lengths were changed so that nearly all lists fell
    // on one side, the comparison would prove little.
    EXPECT_GT(accepted, 2000);
    EXPECT_GT(refused, 2000);
}

// --- links in the tree are never written through -----------------------------

class SyncLinksTest : public SyncTreeTest {
protected:
    // Stands apart from the synced tree, so a change seen here can only have come through a link.
    test::TempDir outside;
    // Makes the root and a trial link first, as some systems don't let a process create links.
    // Skipping in SetUp keeps the test body from running. Removing the trial link deletes the link
    // itself and not the file it points to.
    void SetUp() override {
        fs::create_directories(root);
        test::writeFile(outside.path() / "precious", "keep me");
        std::error_code error;
        fs::create_symlink(outside.path() / "precious", root / "probe", error);
        if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
        fs::remove(root / "probe");
    }
    void link(const std::string& relative, const fs::path& target) {
        fs::create_directories(at(relative).parent_path());
        // Windows has separate kinds of links for files and directories, so the target must
        // already exist for the right kind to be chosen.
        if (fs::is_directory(target))
            fs::create_directory_symlink(target, at(relative));
        else
            fs::create_symlink(target, at(relative));
    }
};

TEST_F(SyncLinksTest, ACopyReplacesALinkAtItsTargetInsteadOfWritingThroughIt) {
    // Two entries, one object: the second path gets a copy of the first. A
    // link standing at the second path must be replaced, not filled.
    const FileEntry first = patternEntry("bytes/600", 600);
    FileEntry second = first;
    second.path = "copies/second";
    link("copies/second", outside.path() / "precious");
    // Taken after the link is made and before the sync, so any write, truncation or new file
    // behind the link shows as a difference.
    const auto before = test::snapshotOf(outside.path());
    ASSERT_TRUE(sync({first, second}));
    EXPECT_EQ(test::snapshotOf(outside.path()), before);
    EXPECT_FALSE(fs::is_symlink(at("copies/second")));
    EXPECT_TRUE(test::readFile(at("copies/second")) == patternBytes(600));
}

TEST_F(SyncLinksTest, ADownloadReplacesALinkAtItsTargetAndItsStagingName) {
    link("bytes/700", outside.path() / "precious");
    // The staging name needs its own link, because it is the path first opened for writing.
    // Opening it through the link would overwrite the outside file before any move took place.
    link("bytes/700.part", outside.path() / "precious");
    const auto before = test::snapshotOf(outside.path());
    ASSERT_TRUE(sync({patternEntry("bytes/700", 700)}));
    EXPECT_EQ(test::snapshotOf(outside.path()), before);
    EXPECT_FALSE(fs::is_symlink(at("bytes/700")));
    EXPECT_TRUE(test::readFile(at("bytes/700")) == patternBytes(700));
}

// Empty files take a path without a download or staging checks to rely on here. Opening the linked
// name for writing would cut the outside file to 0 bytes, which the snapshot would show.
TEST_F(SyncLinksTest, AnEmptyFileReplacesALinkInsteadOfEmptyingWhatItLeadsTo) {
    link("a/empty", outside.path() / "precious");
    const auto before = test::snapshotOf(outside.path());
    ASSERT_TRUE(sync({FileEntry{"a/empty", Store::emptyDigest(), 0, false}}));
    EXPECT_EQ(test::snapshotOf(outside.path()), before);
    EXPECT_FALSE(fs::is_symlink(at("a/empty")));
    EXPECT_EQ(fs::file_size(at("a/empty")), 0u);
}

// The link is on a parent and not on the target, so a check of the last component alone would miss
// it. Entering it would put "800" into the outside directory; a real directory has to take its
// place.
TEST_F(SyncLinksTest, ALinkedDirectoryOnTheWayIsRemovedNotEntered) {
    link("bytes", outside.path());
    const auto before = test::snapshotOf(outside.path());
    ASSERT_TRUE(sync({patternEntry("bytes/800", 800)}));
    EXPECT_EQ(test::snapshotOf(outside.path()), before);
    EXPECT_FALSE(fs::is_symlink(at("bytes")));
    EXPECT_TRUE(test::readFile(at("bytes/800")) == patternBytes(800));
}

TEST_F(SyncLinksTest, ACurrentLinkedFileIsKeptButNotMadeExecutable) {
    if (kWindows) GTEST_SKIP() << "no executable permission on Windows";
    // A link to a file with the right content counts as current (it is
    // judged by what it points to), but its target's permissions are not ours.
    test::writeFile(outside.path() / "tool", patternBytes(40));
    // Sets the exact permissions, so the comparison at the end doesn't depend on the defaults for
    // new files.
    fs::permissions(outside.path() / "tool", fs::perms::owner_read | fs::perms::owner_write);
    link("bin/tool", outside.path() / "tool");
    FileEntry tool = patternEntry("bin/tool", 40);
    // Asks for the executable permission. Setting it by path would follow the link and change the
    // outside file, so the entry has to be left as it is even though the flag is set.
    tool.flagE = true;
    ASSERT_TRUE(sync({tool}));
    EXPECT_EQ(server.counts(tag).requests, 0u);
    EXPECT_EQ(fs::status(outside.path() / "tool").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SyncTreeTest, ExecutableEntriesGetTheExecutablePermission) {
    if (kWindows) GTEST_SKIP() << "no executable permission on Windows";
    FileEntry tool = patternEntry("bytes/64", 64);
    tool.flagE = true;
    // The second entry is the control: without flagE its file must come out with no owner execute
    // bit, which shows that the flag sets it and not the download.
    ASSERT_TRUE(sync({tool, patternEntry("bytes/65", 65)}));
    using fs::perms;
    EXPECT_NE(fs::status(at("bytes/64")).permissions() & perms::owner_exec, perms::none);
    EXPECT_EQ(fs::status(at("bytes/65")).permissions() & perms::owner_exec, perms::none);
}

}  // namespace
}  // namespace zundel
