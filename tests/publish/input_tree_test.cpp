#include "publish/input_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <set>

#include "publish/publish_fixtures.h"
#include "support/test_support.h"

namespace zundel::publish {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// --- single paths ---------------------------------------------------------------

TEST(publishPaths, EachPathIsCheckedAgainstTheClientsAndTheChosenRules) {
    const NameRules plain{.windows = false, .url = false};
    const NameRules windows{.windows = true, .url = false};
    const NameRules url{.windows = false, .url = true};
    struct Case {
        std::string path;
        NameRules rules;
        const char* problem;  // nullptr: accepted
    };
    const Case cases[] = {
        {"a", plain, nullptr},
        {"lib/server/libjvm.so", windows, nullptr},
        {"ü/файл.txt", url, nullptr},
        {"lib/x.partial", plain, nullptr},
        {"a.part.b/c", plain, nullptr},
        {"com0/lpt", windows, nullptr},
        {"con.d/a", plain, nullptr},  // a device name only matters to Windows
        {"a b#c%d?e", plain, nullptr},
        // The client's checkRelativePath.
        {"", plain, "is not a relative path"},
        {"/a", plain, "is not a relative path"},
        {"a/", plain, "is not a relative path"},
        {"a//b", plain, "is not a relative path"},
        {"./a", plain, "is not a relative path"},
        {"a/../b", plain, "is not a relative path"},
        {"a\\b", plain, "is not a relative path"},
        {"a:b", plain, "is not a relative path"},
        // Staging names, in any letter case, anywhere in the path.
        {"lib/modules.part", plain, "ends in .part"},
        {"lib/X.PART", plain, "ends in .part"},
        {"dir.Part/file", plain, "ends in .part"},
        {".part", plain, "ends in .part"},
        // Not text.
        {"bad\xff" "name", plain, "is not UTF-8"},
        {"over\xc0\xaflong", plain, "is not UTF-8"},
        {"tab\there", plain, "control character"},
        {"del\x7f", plain, "control character"},
        // Windows.
        {"a<b", windows, "Windows does not allow"},
        {"a|b", windows, "Windows does not allow"},
        {"what?", windows, "Windows does not allow"},
        {"star*", windows, "Windows does not allow"},
        {"say\"hi\"", windows, "Windows does not allow"},
        {"dir./x", windows, "ending in a dot or a space"},
        {"x/trailing ", windows, "ending in a dot or a space"},
        {"CON", windows, "keeps for a device"},
        {"lib/nul.txt", windows, "keeps for a device"},
        {"Com7.tar.gz", windows, "keeps for a device"},
        {"lpt9", windows, "keeps for a device"},
        // URLs.
        {"a b", url, "unescaped in a URL"},
        {"c#", url, "unescaped in a URL"},
        {"100%", url, "unescaped in a URL"},
        {"q?x=1", url, "unescaped in a URL"},
        {"{x}", url, "unescaped in a URL"},
    };
    for (const Case& c : cases) {
        const Status checked = checkPublishedPath(c.path, c.rules);
        if (c.problem == nullptr) {
            EXPECT_TRUE(checked) << c.path << ": " << checked.error().logText();
        } else {
            ASSERT_FALSE(checked) << c.path;
            EXPECT_THAT(checked.error().logText(), HasSubstr(c.problem)) << c.path;
        }
    }
}

TEST(publishPaths, CaseCollisionsAreFoundAmongFilesAndDirectories) {
    struct Case {
        std::vector<std::string> paths;
        bool collide;
    };
    const Case cases[] = {
        {{"a", "b", "c/d"}, false},
        {{"a/b", "a/c", "ab"}, false},
        {{"README", "readme"}, true},
        {{"lib/A.jar", "lib/a.jar"}, true},
        {{"Lib/x", "lib/y"}, true},         // two directories
        {{"a", "A/b"}, true},               // a file and a directory
        {{"x/Data/1", "x/data"}, true},     // a directory and a file
        {{"\xc3\x84", "\xc3\xa4"}, false},  // only ASCII letters are folded
    };
    for (const Case& c : cases) {
        const Status checked = checkCaseCollisions(c.paths);
        EXPECT_EQ(static_cast<bool>(checked), !c.collide) << ::testing::PrintToString(c.paths);
        if (!checked) {
            EXPECT_THAT(checked.error().logText(), HasSubstr("differ only in letter case"));
        }
    }
}

TEST(publishPaths, CaseCollisionsAgreeWithAPairwiseCheck) {
    std::mt19937 random(1252);
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (int round = 0; round < 2000; ++round) {
        // Random file paths over a tiny alphabet, so that clashes are common;
        // a set on the exact bytes, as a directory listing gives them.
        std::set<std::string> unique;
        const int count = 1 + static_cast<int>(random() % 5);
        while (static_cast<int>(unique.size()) < count) {
            std::string path;
            const int depth = 1 + static_cast<int>(random() % 3);
            for (int d = 0; d < depth; ++d) path += (d ? "/" : "") + std::string(1, "aAbB"[random() % 4]);
            unique.insert(path);
        }
        const std::vector<std::string> paths(unique.begin(), unique.end());
        // Every name that exists, as a file or as a directory above one.
        std::map<std::string, bool> names;  // exact name -> is a directory
        bool exactClash = false;            // one path is a directory of another: not a tree
        for (const std::string& path : paths) {
            for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                auto [it, added] = names.emplace(path.substr(0, slash), true);
                exactClash = exactClash || !it->second;
            }
            auto [it, added] = names.emplace(path, false);
            exactClash = exactClash || !added;
        }
        if (exactClash) continue;  // no real directory looks like that
        bool expected = false;
        for (auto a = names.begin(); a != names.end(); ++a) {
            for (auto b = std::next(a); b != names.end(); ++b) expected = expected || lower(a->first) == lower(b->first);
        }
        EXPECT_EQ(!checkCaseCollisions(paths), expected) << ::testing::PrintToString(paths);
    }
}

// --- whole trees ------------------------------------------------------------------

class publishInputTree : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path root = dir.path() / "in";
    fs::path outside = dir.path() / "outside";

    void SetUp() override {
        fs::create_directories(root);
        test::put(outside, "secret", "outside content");
    }

    // Path -> content and executable bit of what the tree lists.
    std::map<std::string, std::pair<std::string, bool>> listed(const NameRules& rules = {}) {
        auto files = listInputTree(root, rules);
        EXPECT_TRUE(files) << files.error().logText();
        std::map<std::string, std::pair<std::string, bool>> result;
        if (!files) return result;
        for (const SourceFile& file : *files) result[file.path] = {test::readFile(file.source), file.executable};
        return result;
    }
    std::string refusal(const NameRules& rules = {}) {
        auto files = listInputTree(root, rules);
        if (files) return "(accepted " + std::to_string(files->size()) + " files)";
        return files.error().logText();
    }
};

using Listing = std::map<std::string, std::pair<std::string, bool>>;

TEST_F(publishInputTree, FilesComeSortedWithTheirExecutableBit) {
    test::put(root, "bin/java", "#!java", true);
    test::put(root, "lib/modules", "modules");
    test::put(root, "a", "");
    test::put(root, "lib/B", "upper");
    auto files = listInputTree(root, {});
    ASSERT_TRUE(files);
    std::vector<std::string> paths;
    for (const SourceFile& file : *files) paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "bin/java", "lib/B", "lib/modules"}));
    EXPECT_EQ(listed(), (Listing{{"a", {"", false}},
                                 {"bin/java", {"#!java", true}},
                                 {"lib/B", {"upper", false}},
                                 {"lib/modules", {"modules", false}}}));
}

TEST_F(publishInputTree, LinksInsideTheTreeArePublishedAsWhatTheyPointTo) {
    test::put(root, "data/x", "x content");
    test::put(root, "data/sub/y", "y content", true);
    test::link(root, "lib/relative", "../data/x");
    test::link(root, "absolute", (fs::canonical(root) / "data/x").string());
    test::link(root, "dirlink", "data");
    test::link(root, "chain1", "chain2");
    test::link(root, "chain2", "data/sub/../x");
    test::link(root, "data/up", "../data/sub");  // a directory link that is no loop
    EXPECT_EQ(listed(), (Listing{{"absolute", {"x content", false}},
                                 {"chain1", {"x content", false}},
                                 {"chain2", {"x content", false}},
                                 {"data/sub/y", {"y content", true}},
                                 {"data/up/y", {"y content", true}},
                                 {"data/x", {"x content", false}},
                                 {"dirlink/sub/y", {"y content", true}},
                                 {"dirlink/up/y", {"y content", true}},
                                 {"dirlink/x", {"x content", false}},
                                 {"lib/relative", {"x content", false}}}));
}

TEST_F(publishInputTree, TheRootMayItselfBeALink) {
    test::put(root, "data/x", "x");
    test::link(root, "abs", (fs::canonical(root) / "data/x").string());
    fs::create_symlink(root, dir.path() / "rootlink");
    auto files = listInputTree(dir.path() / "rootlink", {});
    ASSERT_TRUE(files) << files.error().logText();
    EXPECT_EQ(files->size(), 2u);
}

TEST_F(publishInputTree, LinksThatLeaveTheTreeOrGoNowhereAreRefusedByName) {
    struct Case {
        const char* what;
        std::string link;
        std::string target;
        std::vector<std::string> expected;  // pieces of the message
    };
    const fs::path real = fs::canonical(root);
    const std::vector<Case> cases = {
        {"relative, out", "conf/cacerts", "../../outside/secret", {"conf/cacerts", "outside", "not followed"}},
        {"absolute, out", "lib/security/cacerts", (outside / "secret").string(),
         {"lib/security/cacerts", "is a link that points to", (outside / "secret").string()}},
        {"out and back in", "back", "../" + real.filename().string() + "/data/x", {"back", "outside"}},
        {"to a directory outside", "ext", outside.string(), {"ext", "outside"}},
        {"to the root's parent", "up", "..", {"up", "outside"}},
        // (Named so that it is walked before the inner link itself.)
        {"through an inner link that leaves", "a-via", "data/out/secret",
         {"a-via goes through the link", "data/out", "outside"}},
        {"dangling", "gone", "data/none", {"gone", "does not exist"}},
        {"a loop of links", "loop1", "loop2", {"loop1", "too many links"}},
        {"a link to itself", "self", "self", {"self", "too many links"}},
        {"a directory that contains the link", "data/again", "..", {"data/again", "contains it"}},
        {"the root itself", "data/root", real.string(), {"data/root", "contains it"}},
    };
    test::put(root, "data/x", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        test::put(root, "data/x", "x");
        // Helper links, each only in the tree for the case that uses it.
        if (c.link == "a-via") test::link(root, "data/out", "../../outside");
        if (c.link == "loop1") test::link(root, "loop2", "loop1");
        test::link(root, c.link, c.target);
        const std::string message = refusal();
        for (const std::string& piece : c.expected) EXPECT_THAT(message, HasSubstr(piece));
        EXPECT_THAT(message, HasSubstr(root.string()));  // the full path, as given
    }
    // Nothing outside was touched.
    EXPECT_EQ(test::readFile(outside / "secret"), "outside content");
}

TEST_F(publishInputTree, BadNamesAndSpecialFilesAreRefused) {
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* expected;
    };
    const Case cases[] = {
        {"a staging name", [&] { test::put(root, "lib/modules.part", "x"); }, "lib/modules.part ends in .part"},
        {"a staging name by link", [&] { test::put(root, "a", "x"); test::link(root, "b.PART", "a"); },
         "b.PART ends in .part"},
        {"letter case", [&] { test::put(root, "lib/Tools.jar", "1"); test::put(root, "lib/tools.jar", "2"); },
         "lib/Tools.jar and lib/tools.jar differ only in letter case"},
        {"letter case of a directory", [&] { test::put(root, "Docs/a", "1"); test::put(root, "docs/b", "2"); },
         "differ only in letter case"},
        {"letter case through a link", [&] { test::put(root, "x/A", "1"); test::link(root, "x/a", "A"); },
         "differ only in letter case"},
        {"not UTF-8", [&] { test::put(root, "bad\xfe", "1"); }, "is not UTF-8"},
        {"a backslash", [&] { test::put(root, "a\\b", "1"); }, "is not a relative path"},
        {"a fifo", [&] { fs::create_directories(root / "d"); ::mkfifo((root / "d/pipe").c_str(), 0600); },
         "d/pipe is neither a file nor a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root);
        c.make();
        EXPECT_THAT(refusal(), HasSubstr(c.expected));
    }
}

TEST_F(publishInputTree, WindowsAndUrlRulesApplyWhenAsked) {
    test::put(root, "aux.txt", "1");
    EXPECT_EQ(listed(NameRules{.windows = false, .url = false}).size(), 1u);
    EXPECT_THAT(refusal(NameRules{.windows = true, .url = false}), HasSubstr("keeps for a device"));
    fs::remove_all(root);
    test::put(root, "C# notes", "1");
    EXPECT_EQ(listed(NameRules{.windows = true, .url = false}).size(), 1u);
    EXPECT_THAT(refusal(NameRules{.windows = false, .url = true}), HasSubstr("unescaped in a URL"));
}

TEST_F(publishInputTree, AMissingRootIsAnError) {
    auto files = listInputTree(dir.path() / "nothing", {});
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().outermost(), "reading " + (dir.path() / "nothing").string());
    test::put(dir.path(), "file", "x");
    EXPECT_THAT(listInputTree(dir.path() / "file", {}).error().logText(), HasSubstr("is not a directory"));
}

}  // namespace
}  // namespace zundel::publish
