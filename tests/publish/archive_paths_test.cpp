// The names and link targets of Java home archives: outside input, so every
// hostile form is refused and whatever passes stays inside the top directory.
#include "publish/archive_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace zundel::publish {
namespace {

using ::testing::HasSubstr;

TEST(publishArchivePaths, EntryNamesAreSplitOrRefused) {
    struct Case {
        std::string name;
        std::vector<std::string> components;  // empty: refused
        const char* problem;
    };
    // Leading "./" parts and one trailing slash drop out, so "./jdk-17/lib/" gives {jdk-17, lib};
    // a name with nothing left after that, such as "./", is refused. The last name is built with
    // its length, 7, because a plain literal would end at the NUL and test "jdk/a" instead.
    const Case cases[] = {
        {"jdk-17/bin/java", {"jdk-17", "bin", "java"}, nullptr},
        {"jdk-17/", {"jdk-17"}, nullptr},
        {"./jdk-17/lib/", {"jdk-17", "lib"}, nullptr},
        {"././jdk/a", {"jdk", "a"}, nullptr},
        {"jdk/.hidden", {"jdk", ".hidden"}, nullptr},
        {"jdk/..x", {"jdk", "..x"}, nullptr},
        {"", {}, "without a name"},
        {"/etc/passwd", {}, "/etc/passwd is an absolute path"},
        {"//jdk/a", {}, "is an absolute path"},
        {"..", {}, ".. climbs out with .."},
        {"../jdk/a", {}, "climbs out with .."},
        {"jdk/../../escape", {}, "jdk/../../escape climbs out with .."},
        {"jdk/bin/..", {}, "climbs out with .."},
        {"jdk//a", {}, "jdk//a is not a plain relative path"},
        {"jdk/./a", {}, "is not a plain relative path"},
        {"jdk/a//", {}, "is not a plain relative path"},
        {".", {}, "is not a plain relative path"},
        {"./", {}, "is not a plain relative path"},
        {std::string("jdk/a\0b", 7), {}, "holds a NUL character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto components = archiveEntryComponents(c.name);
        if (c.problem == nullptr) {
            ASSERT_TRUE(components) << components.error().logText();
            EXPECT_EQ(*components, c.components);
        } else {
            ASSERT_FALSE(components);
            EXPECT_THAT(components.error().logText(), HasSubstr(c.problem));
        }
    }
}

// A target is read from the directory that holds the link, so the link's own name does not count
// as a level: from {jdk, lib, x} ".." is jdk and passes, from {jdk, up} it is the directory above
// jdk and fails.
TEST(publishArchivePaths, LinksMustStayInsideTheTopDirectory) {
    struct Case {
        std::vector<std::string> entry;
        std::string target;
        const char* problem;  // nullptr: accepted
    };
    // The depth matters at every step, not just at the end: from {jdk, a} the target b/../../jdk/x
    // goes to jdk/b, back to jdk, then above it, and is refused there.
    const Case cases[] = {
        {{"jdk", "bin", "java"}, "../lib/java", nullptr},
        {{"jdk", "lib", "security", "cacerts"}, "../../conf/cacerts", nullptr},
        {{"jdk", "a"}, "b/c/../d", nullptr},
        {{"jdk", "a"}, ".", nullptr},
        {{"jdk", "lib", "x"}, "..", nullptr},
        {{"jdk", "conf"}, "/etc/java-17-openjdk", "jdk/conf is a link to /etc/java-17-openjdk, an absolute path"},
        {{"jdk", "conf"}, "../../etc", "jdk/conf is a link to ../../etc, which leads out of jdk"},
        {{"jdk", "up"}, "..", "which leads out of jdk"},
        {{"jdk", "a", "b"}, "c/../../..", "which leads out of jdk"},
        {{"jdk", "a"}, "b/../../jdk/x", "which leads out of jdk"},  // out and back in by name
        {{"jdk", "a"}, "", "is a link to nothing"},
        {{"jdk"}, "bin", "the archive's top must be a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Status checked = checkArchiveLink(c.entry, c.target);
        if (c.problem == nullptr) {
            EXPECT_TRUE(checked) << checked.error().logText();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_THAT(checked.error().logText(), HasSubstr(c.problem));
        }
    }
}

// Whatever passes, read word for word from the link's directory, stays below
// the top directory (checked with the library's own lexical normalisation).
TEST(publishArchivePaths, AcceptedLinksNeverLeadOutByTheirWords) {
    // The fixed seed repeats the same targets on every run, so a failure can be reproduced.
    std::mt19937 random(2417);
    // No piece is called "top", so a target that has climbed out cannot come back in by name. That
    // is why the normalised end point is enough to tell whether it ever left.
    const char* pieces[] = {"..", ".", "a", "b", ""};
    for (int round = 0; round < 5000; ++round) {
        std::vector<std::string> entry = {"top"};
        const int depth = 1 + static_cast<int>(random() % 3);
        // The last part is the link, the ones before it are directories: depth 3 gives
        // top/d0/d1/link.
        for (int i = 0; i < depth; ++i) entry.push_back(i + 1 == depth ? "link" : "d" + std::to_string(i));
        std::string target;
        const int count = 1 + static_cast<int>(random() % 6);
        // Empty pieces produce doubled, trailing and leading slashes; "" followed by "a" is the
        // absolute target "/a".
        for (int i = 0; i < count; ++i) target += (i ? "/" : "") + std::string(pieces[random() % std::size(pieces)]);
        SCOPED_TRACE(target);
        std::filesystem::path directory;
        for (std::size_t i = 0; i + 1 < entry.size(); ++i) directory /= entry[i];
        // Joining an absolute target discards the directory, so "/a" stays "/a" and its first part
        // is not "top".
        const std::filesystem::path reached = (directory / target).lexically_normal();
        // An empty target would normalise to a path below top, so it is ruled out by hand to agree
        // with the refusal of a link to nothing.
        const bool inside = *reached.begin() == "top" && reached != "top/.." && !target.empty();
        EXPECT_EQ(static_cast<bool>(checkArchiveLink(entry, target)), inside) << reached;
    }
}

}  // namespace
}  // namespace zundel::publish
