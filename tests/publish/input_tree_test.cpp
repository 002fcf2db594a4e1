/*
 * Checks the rules that decide which file names and which directory trees may be published. The
 * first tests hand strings straight to the name checks and touch no disk. The later ones build a
 * small tree below a temporary directory, with a sibling directory as the world outside it, and
 * read it through listInputTree or readInputTree; one reads an installed JDK instead and skips
 * itself where there is none. Refusals are matched against the error's log text, mostly in pieces,
 * so rewording a message there means changing the expectations here.
 */
#include "publish/input_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>
#include <set>

#include "publish/publish_fixtures.h"
#include "support/test_support.h"

namespace zundel::publish {
namespace {

// --- single paths ---------------------------------------------------------------

TEST(publishPaths, EachPathIsCheckedAgainstTheClientsAndTheChosenRules) {
    // The optional rules are switched on one at a time, so a refusal in the windows or url rows
    // below cannot come from the other set.
    const NameRules plain{.windows = false, .url = false};
    const NameRules windows{.windows = true, .url = false};
    const NameRules url{.windows = false, .url = true};
    struct Case {
        std::string path;
        NameRules rules;
        const char* problem;  // nullptr: accepted
    };
    // Many accepted rows are near misses of refused ones: x.partial and a.part.b contain .part
    // without a component ending in it, com0 and a bare lpt resemble the refused Com7 and lpt9,
    // and "a b#c%d?e" passes under plain although url refuses those characters. Non-ASCII letters
    // pass even under url. Among the refused, the bytes c0 af are the two-byte spelling of 0x2f, a
    // slash; UTF-8 forbids such overlong forms, so they must not get through as text.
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
            // The streamed part is evaluated only when the expectation fails, so error() is not
            // asked of a successful result.
            EXPECT_TRUE(checked) << c.path << ": " << checked.error().logText();
        } else {
            // This has to be an ASSERT: the next line reads the error, which exists only after a
            // refusal. It also ends the test at the first path wrongly accepted, so the rows after
            // it are not run.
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
    // Directories count as names of their own. Lib/x and lib/y are different files, but Lib and
    // lib would become one directory on a disk that ignores case. Sharing the directory a, as a/b
    // and a/c do, is no collision, since the spelling is the same. The last row is Ä and ä in
    // UTF-8, which differ in a byte above 0x7f and so stay distinct.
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
        // The status is true when there is no collision, hence the negation.
        EXPECT_EQ(static_cast<bool>(checked), !c.collide) << ::testing::PrintToString(c.paths);
        if (!checked) {
            EXPECT_THAT(checked.error().logText(), HasSubstr("differ only in letter case"));
        }
    }
}

// Compares the checker with a slow but obvious one: collect the names of files and directories,
// then compare them pair by pair without regard to case. Random trees reach mixtures of files and
// directories that the table above does not spell out.
TEST(publishPaths, CaseCollisionsAgreeWithAPairwiseCheck) {
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing round fails
    // again on the next run. Picking with % instead of a standard distribution keeps the choices
    // the same across library implementations as well.
    std::mt19937 random(1252);
    auto lower = [](std::string s) {
        // The cast matters for bytes above 0x7f: where char is signed they would be negative, and
        // tolower is undefined for negative values other than EOF.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (int round = 0; round < 2000; ++round) {
        // Random file paths over a tiny alphabet, so that clashes are common;
        // a set on the exact bytes, as a directory listing gives them.
        std::set<std::string> unique;
        const int count = 1 + static_cast<int>(random() % 5);
        // Duplicates do not grow the set, so this draws until there are count different paths. It
        // comes to an end because there are 4 + 16 + 64 = 84 possible paths and at most 5 are
        // wanted.
        while (static_cast<int>(unique.size()) < count) {
            std::string path;
            const int depth = 1 + static_cast<int>(random() % 3);
            // The separator goes before each component but the first, so depth 3 gives for example
            // a/B/b, with no slash at either end.
            for (int d = 0; d < depth; ++d) path += (d ? "/" : "") + std::string(1, "aAbB"[random() % 4]);
            unique.insert(path);
        }
        // The set hands its paths over in byte order, in which a path comes before the longer ones
        // that start with it. The clash check below relies on this.
        const std::vector<std::string> paths(unique.begin(), unique.end());
        // Every name that exists, as a file or as a directory above one.
        std::map<std::string, bool> names;  // exact name -> is a directory
        bool exactClash = false;            // one path is a directory of another: not a tree
        for (const std::string& path : paths) {
            // Cuts the path at each slash to get the directories above the file: a/B/b yields a
            // and a/B. The full path is entered after the loop, as a file.
            for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                // emplace leaves an existing entry alone, so it->second tells what the name was
                // when first seen. With the paths a and a/b, the file a goes in first with false;
                // the directory a of the second path then finds that false, and the round counts
                // as a clash. A directory shared by two paths finds true and is fine.
                auto [it, added] = names.emplace(path.substr(0, slash), true);
                exactClash = exactClash || !it->second;
            }
            auto [it, added] = names.emplace(path, false);
            exactClash = exactClash || !added;
        }
        // The round is dropped before the checker is called, so this test says nothing about what
        // the checker does with such a list.
        if (exactClash) continue;  // no real directory looks like that
        bool expected = false;
        // The keys are distinct, so two that are equal in lower case differ only in letter case.
        // For A/b and a/B the names are A, A/b, a and a/B; A matches a, and a collision is
        // expected.
        for (auto a = names.begin(); a != names.end(); ++a) {
            for (auto b = std::next(a); b != names.end(); ++b) expected = expected || lower(a->first) == lower(b->first);
        }
        EXPECT_EQ(!checkCaseCollisions(paths), expected) << ::testing::PrintToString(paths);
    }
}

// --- whole trees ------------------------------------------------------------------

class publishInputTree : public ::testing::Test {
protected:
    // Must stay the first member: root and outside are initialised from it, and members are
    // initialised in the order of their declaration.
    test::TempDir dir;
    fs::path root = dir.path() / "in";
    // A sibling of root, so that a relative link can reach it: from in/conf, the target
    // ../../outside/secret goes up to in, then to the temporary directory, then down into outside.
    fs::path outside = dir.path() / "outside";

    void SetUp() override {
        fs::create_directories(root);
        // The one known file outside the tree. Its content tells a test whether a link to it was
        // followed, and whether the file survived untouched.
        test::put(outside, "secret", "outside content");
    }

    // Path -> content and executable bit of what the tree lists.
    std::map<std::string, std::pair<std::string, bool>> listed(const NameRules& rules = {}) {
        auto files = listInputTree(root, rules);
        // An ASSERT cannot be used in a function that returns a value, so the failure is only
        // recorded here, and the check below returns an empty map before the missing list could be
        // read.
        EXPECT_TRUE(files) << files.error().logText();
        std::map<std::string, std::pair<std::string, bool>> result;
        if (!files) return result;
        // The content is read through source, not through path, so a comparison of the map also
        // proves that each source leads to the right file when links lie between the two.
        for (const SourceFile& file : *files) result[file.path] = {test::readFile(file.source), file.executable};
        return result;
    }
    // Gives the refusal as text. An accepted tree becomes a text too, such as "(accepted 3
    // files)", so a test that looks for a piece of the message fails with that in its output
    // instead of asking a successful result for its error.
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
    // The order is checked on the list itself, because listed() returns a map, which would sort
    // the paths whatever order they came in.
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
    // Uses the canonical root, so the target is the tree's real location even if the temporary
    // directory is itself reached through a link.
    test::link(root, "absolute", (fs::canonical(root) / "data/x").string());
    // Publishes data a second time under another name, with the link data/up inside it:
    // dirlink/up/y is reached through two directory links.
    test::link(root, "dirlink", "data");
    test::link(root, "chain1", "chain2");
    // Two links in a row, the second with .. in its target: chain1 leads to chain2, and
    // data/sub/../x is data/x.
    test::link(root, "chain2", "data/sub/../x");
    test::link(root, "data/up", "../data/sub");  // a directory link that is no loop
    // Ten published paths come from two real files. A path names the place of the link, while
    // content and executable bit are those of the file at its end, which is why data/up/y is
    // executable.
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
    // The link names the real location of the tree while the root is passed in as rootlink.
    // Comparing the target with the root as given would take it for a link that leaves; both have
    // to be resolved first.
    test::link(root, "abs", (fs::canonical(root) / "data/x").string());
    fs::create_symlink(root, dir.path() / "rootlink");
    auto files = listInputTree(dir.path() / "rootlink", {});
    ASSERT_TRUE(files) << files.error().logText();
    // The two files are data/x and abs.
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
    // What counts is the way, not only the end: "out and back in" finishes at data/x inside the
    // tree, but its first step is .. from the root, so it is refused. In the a-via row the message
    // has to name both the link that was walked and the inner link data/out that leaves.
    // data/again points to .. from within data, which is the root itself, so going through it
    // would never end.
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
        // Each case starts from a new tree, as a link left from the case before would add its own
        // refusal. remove_all deletes a link and not what it points to, so the files outside
        // survive.
        fs::remove_all(root);
        test::put(root, "data/x", "x");
        // Helper links, each only in the tree for the case that uses it.
        if (c.link == "a-via") test::link(root, "data/out", "../../outside");
        // Closes the circle with the link made next: loop1 leads to loop2, which leads back to
        // loop1.
        if (c.link == "loop1") test::link(root, "loop2", "loop1");
        test::link(root, c.link, c.target);
        const std::string message = refusal();
        for (const std::string& piece : c.expected) EXPECT_THAT(message, HasSubstr(piece));
        EXPECT_THAT(message, HasSubstr(root.string()));  // the full path, as given
    }
    // Nothing outside was touched.
    EXPECT_EQ(test::readFile(outside / "secret"), "outside content");
}

TEST_F(publishInputTree, EveryLinkOutAndEveryDanglingLinkIsNamedInOneRefusal) {
    test::put(root, "data/x", "x");
    test::link(root, "conf/a.properties", (outside / "secret").string());
    test::link(root, "conf/b.properties", "../../outside/secret");
    test::link(root, "lib/security", outside.string());
    test::link(root, "lib/gone", "none");
    test::link(root, "lib/gone-too", (outside / "none").string());  // out and nowhere: out, as it is not followed
    const std::string message = refusal();
    const std::string shown = root.string();
    // Compared as a whole, so order and wording are both fixed: first the links that leave, then
    // those that point to nothing, sorted by path within each group. A link out is shown with its
    // target as written, relative or absolute, while a dangling link is shown with the resolved
    // path that is missing. The heading follows the number, "4 links ... point" but "1 link ...
    // points", and no line break ends the text.
    EXPECT_EQ(message, "4 links in " + shown +
                           " point outside it, not followed (--follow-links publishes what they point to):\n"
                           "  " + shown + "/conf/a.properties is a link that points to " + (outside / "secret").string() +
                           ", outside " + shown + "\n"
                           "  " + shown + "/conf/b.properties is a link that points to ../../outside/secret, outside " +
                           shown + "\n"
                           "  " + shown + "/lib/gone-too is a link that points to " + (outside / "none").string() +
                           ", outside " + shown + "\n"
                           "  " + shown + "/lib/security is a link that points to " + outside.string() + ", outside " +
                           shown + "\n"
                           "1 link in " + shown +
                           " points to nothing (--leave-out-dangling-links publishes the rest):\n"
                           "  " + shown + "/lib/gone is a link to something that does not exist (" +
                           (fs::canonical(root) / "lib/none").string() + ")");
    // Left out, the link to nothing is named apart and the rest is listed.
    const TreeReading leaveOut{.rules = {}, .followOutsideLinks = true, .leaveOutDanglingLinks = true};
    // Now the links out are followed, and so gone-too changes group: of the four links that left
    // the tree, three are published and this one turns out to lead nowhere. Together with lib/gone
    // that makes two entries in leftOut.
    auto tree = readInputTree(root, leaveOut);
    ASSERT_TRUE(tree) << tree.error().logText();
    std::vector<std::string> paths;
    for (const SourceFile& file : tree->files) paths.push_back(file.path);
    // lib/security is a link to a directory, so the file inside it is published below the link's
    // name.
    EXPECT_EQ(paths, (std::vector<std::string>{"conf/a.properties", "conf/b.properties", "data/x", "lib/security/secret"}));
    // The entries use the same words as the lines of the refusal, without their indentation.
    EXPECT_EQ(tree->leftOut,
              (std::vector<std::string>{shown + "/lib/gone is a link to something that does not exist (" +
                                            (fs::canonical(root) / "lib/none").string() + ")",
                                        shown + "/lib/gone-too is a link to something that does not exist (" +
                                            (outside / "none").string() + ")"}));
}

TEST_F(publishInputTree, FollowedLinksPublishWhatTheyPointTo) {
    test::put(outside, "conf/net.properties", "net");
    test::put(outside, "conf/sub/run", "#!run", true);
    // The target counts from where the link really lies: from outside/conf/sub, ../../secret is
    // outside/secret. Counted from the published path conf/sub it would be secret in the root,
    // which does not exist.
    test::link(outside, "conf/sub/back", "../../secret");  // a link within what a followed link reaches
    test::put(root, "data/x", "x");
    test::link(root, "conf", (outside / "conf").string());
    test::link(root, "lib/cacerts", "../../outside/secret");
    // The path looks as if it stayed in the tree, but conf is itself a link, so the file at its
    // end is outside/conf/net.properties.
    test::link(root, "lib/via", "../conf/net.properties");  // through a followed link
    test::link(root, "back", "../" + fs::canonical(root).filename().string() + "/data/x");  // out and back in
    const TreeReading follow{.rules = {}, .followOutsideLinks = true};
    auto tree = readInputTree(root, follow);
    ASSERT_TRUE(tree) << tree.error().logText();
    const std::vector<SourceFile>* files = &tree->files;
    Listing found;
    for (const SourceFile& file : *files) found[file.path] = {test::readFile(file.source), file.executable};
    // A file is published once for each path that reaches it: outside/secret appears as both
    // conf/sub/back and lib/cacerts. The executable bit comes from the target, as conf/sub/run
    // shows.
    EXPECT_EQ(found, (Listing{{"back", {"x", false}},
                              {"conf/net.properties", {"net", false}},
                              {"conf/sub/back", {"outside content", false}},
                              {"conf/sub/run", {"#!run", true}},
                              {"data/x", {"x", false}},
                              {"lib/cacerts", {"outside content", false}},
                              {"lib/via", {"net", false}}}));
    // The sources are the files themselves, links resolved.
    for (const SourceFile& file : *files) EXPECT_FALSE(fs::is_symlink(file.source)) << file.path;
}

TEST_F(publishInputTree, FollowingLinksStillRefusesDanglingLinksAllAtOnceAndLoops) {
    const TreeReading follow{.rules = {}, .followOutsideLinks = true};
    struct Case {
        const char* what;
        // Called in the loop once both directories are empty again; links made while the table is
        // built would be wiped before their case runs.
        std::function<void()> make;
        std::vector<std::string> expected;  // pieces of the message
    };
    // In the first row c really lies in outside/dir, but it is reported as dir/c below the root,
    // the path under which it would have been published. Its target ../nothing is outside/nothing,
    // which does not exist.
    const Case cases[] = {
        {"dangling, inside and out and below a followed directory",
         [&] {
             test::link(root, "a", "none");
             test::link(root, "b", (outside / "none").string());
             test::link(outside, "dir/c", "../nothing");
             test::link(root, "dir", (outside / "dir").string());
         },
         {"3 links in " + root.string() + " point to nothing (--leave-out-dangling-links publishes the rest):\n", root.string() + "/a is a link",
          root.string() + "/b is a link", root.string() + "/dir/c is a link"}},
        {"a followed directory that holds the tree",
         [&] { test::link(root, "up", dir.path().string()); }, {"up is a link to a directory that contains it"}},
        {"two directories outside that link to each other",
         [&] {
             // Walking p, then p/to-q, then p/to-q/to-p arrives at the directory p again. The
             // published paths keep growing and never repeat, so the loop shows only when the real
             // directories on the way down are compared.
             test::link(outside, "p/to-q", (outside / "q").string());
             test::link(outside, "q/to-p", (outside / "p").string());
             test::link(root, "p", (outside / "p").string());
         },
         {"p/to-q/to-p is a link to a directory that contains it (a loop)"}},
        {"a loop of links outside",
         [&] {
             // Here no directory is ever reached: l leads to l1, then l2, then l1 again, and
             // resolving the link itself is what has to give up.
             test::link(outside, "l1", "l2");
             test::link(outside, "l2", "l1");
             test::link(root, "l", (outside / "l1").string());
         },
         {"l goes through too many links (a loop)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        // Unlike the test of refused links above, these cases also write into outside, so it is
        // emptied as well and its known file put back.
        fs::remove_all(outside);
        fs::create_directories(root);
        test::put(outside, "secret", "outside content");
        c.make();
        auto files = readInputTree(root, follow);
        ASSERT_FALSE(files);
        for (const std::string& piece : c.expected) EXPECT_THAT(files.error().logText(), HasSubstr(piece));
    }
}

// The Java runtime of this machine as its distribution installs it: it links
// some two dozen files of its configuration into /etc.
TEST(publishInstalledJdk, ItsLinksOutAreListedAndFollowedWhenAsked) {
    const fs::path jdk = "/usr/lib/jvm/java-17-openjdk-amd64";
    // Looks for conf rather than for the JDK directory alone, since the links examined below lie
    // there.
    if (!fs::exists(jdk / "conf")) GTEST_SKIP() << "no distribution JDK 17 on this machine";
    auto refused = readInputTree(jdk, TreeReading{.rules = {.windows = false, .url = false}});
    ASSERT_FALSE(refused);
    const std::string message = refused.error().logText();
    EXPECT_THAT(message, HasSubstr("--follow-links"));
    // One line per link out, each naming it.
    std::size_t links = 0;
    // Headings start at the left edge and entries are indented by two spaces, so a newline
    // followed by two spaces marks one entry. The number depends on the installed package, hence a
    // lower bound.
    for (std::size_t at = message.find("\n  "); at != std::string::npos; at = message.find("\n  ", at + 1)) ++links;
    EXPECT_GE(links, 10u) << message;
    EXPECT_THAT(message, HasSubstr(jdk.string() + "/conf/security/java.security is a link that points to /etc/"));

    // Links to nothing (the sources' archive when they are not installed) are
    // refused even so, all of them and nothing else, unless they are left out.
    std::vector<std::string> dangling;
    // This walk does not descend into directory links, which is the iterator's default, so
    // dangling holds the links found in the JDK's own directories.
    for (auto it = fs::recursive_directory_iterator(jdk); it != fs::recursive_directory_iterator(); ++it) {
        // is_symlink looks at the entry itself while exists follows it; a link for which exists is
        // false points to nothing.
        if (it->is_symlink() && !fs::exists(it->path())) dangling.push_back(it->path().string());
    }
    TreeReading reading{.rules = {.windows = false, .url = false}, .followOutsideLinks = true};
    // Following links alone is enough to succeed on a machine without dangling links, so the
    // second refusal is expected only where the walk found some.
    if (!dangling.empty()) {
        auto refusedAgain = readInputTree(jdk, reading);
        ASSERT_FALSE(refusedAgain);
        const std::string refusal = refusedAgain.error().logText();
        // With the links out followed, the group about them must be gone from the message, leaving
        // the dangling ones alone.
        EXPECT_THAT(refusal, Not(HasSubstr("outside")));
        EXPECT_THAT(refusal, StartsWith(std::to_string(dangling.size()) + (dangling.size() == 1 ? " link" : " links")));
        for (const std::string& link : dangling) EXPECT_THAT(refusal, HasSubstr("\n  " + link + " is a link to"));
    }
    reading.leaveOutDanglingLinks = true;
    auto followed = readInputTree(jdk, reading);
    ASSERT_TRUE(followed) << followed.error().logText();
    // One entry for each dangling link the walk above found on its own, so none is dropped
    // silently and none is named twice.
    EXPECT_EQ(followed->leftOut.size(), dangling.size());
    ASSERT_TRUE(followed) << followed.error().logText();
    std::map<std::string, SourceFile> byPath;
    for (const SourceFile& file : followed->files) byPath[file.path] = file;
    ASSERT_TRUE(byPath.contains("conf/security/java.security"));
    // The published path stays in conf, but the source is the resolved file in /etc and not the
    // link.
    EXPECT_TRUE(byPath.at("conf/security/java.security").source.string().starts_with("/etc/"));
    ASSERT_TRUE(byPath.contains("bin/java"));
    EXPECT_TRUE(byPath.at("bin/java").executable);
}

TEST_F(publishInputTree, BadNamesAndSpecialFilesAreRefused) {
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* expected;
    };
    // The letter case rows need a file system that keeps Tools.jar and tools.jar apart; elsewhere
    // the second put would overwrite the first. A link is judged by its own name: b.PART is
    // refused although it leads to a, and x/a clashes with x/A although both are the same file.
    // Nothing writes to the fifo, so a reader that opened it would hang; it has to be recognised
    // by its type.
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
        // A case may need the root to exist before it makes anything, and an empty one keeps its
        // problem the only one in the tree.
        fs::create_directories(root);
        c.make();
        EXPECT_THAT(refusal(), HasSubstr(c.expected));
    }
}

TEST_F(publishInputTree, WindowsAndUrlRulesApplyWhenAsked) {
    // An extension does not help: Windows keeps aux.txt for the device as it does aux. With both
    // rule sets off the name is accepted, so the refusal comes from the windows rules.
    test::put(root, "aux.txt", "1");
    EXPECT_EQ(listed(NameRules{.windows = false, .url = false}).size(), 1u);
    EXPECT_THAT(refusal(NameRules{.windows = true, .url = false}), HasSubstr("keeps for a device"));
    fs::remove_all(root);
    test::put(root, "C# notes", "1");
    // Shows that the sets are independent: the space and the # are fine for Windows, and the url
    // rules refuse the same file.
    EXPECT_EQ(listed(NameRules{.windows = true, .url = false}).size(), 1u);
    EXPECT_THAT(refusal(NameRules{.windows = false, .url = true}), HasSubstr("unescaped in a URL"));
}

TEST_F(publishInputTree, AMissingRootIsAnError) {
    auto files = listInputTree(dir.path() / "nothing", {});
    ASSERT_FALSE(files);
    // The outer message is compared whole, with the path as it was passed in; the cause beneath it
    // is left open.
    EXPECT_EQ(files.error().outermost(), "reading " + (dir.path() / "nothing").string());
    // A root that exists but is a plain file has a message of its own, apart from the missing one.
    test::put(dir.path(), "file", "x");
    EXPECT_THAT(listInputTree(dir.path() / "file", {}).error().logText(), HasSubstr("is not a directory"));
}

}  // namespace
}  // namespace zundel::publish
