/*
 * Checks the search for the Java program below a runtime directory and the way back from that
 * program to its home. Each FindJava test lays out a small tree in a temporary directory of its
 * own, with text files standing in for the program, since nothing is run. Together they fix the
 * search order: the directory's own bin comes first, then the first listed subdirectory that has a
 * bin directory, and a bin without the program ends the search with nothing found. The javaHomeOf
 * table uses paths that the test never creates.
 */
#include "work/java.h"

#include <gtest/gtest.h>

#include "platform/java_runtime.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The program's file name differs between systems, so every expected path is built from this
// constant and not from a literal "java".
const fs::path kProgram = platform::pathFromUtf8(platform::javaProgramName());

// Creates `home`/bin, with the Java program in it when `withProgram`.
void makeHome(const fs::path& home, bool withProgram) {
    // Creates missing parents too and accepts directories that already exist, so `home` may be the
    // temporary directory itself or a path below it.
    fs::create_directories(home / "bin");
    if (withProgram) test::writeFile(home / "bin" / kProgram, "stub");
}

// The subdirectory names in the order the file system lists them.
std::vector<std::string> listed(const fs::path& directory) {
    // The order of directory_iterator is unspecified. The test that depends on it asks for the
    // order here and does not assume that "a" comes before "b".
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(FindJava, RuntimeDirectoryThatIsAJavaHome) {
    TempDir dir;
    makeHome(dir.path(), true);
    EXPECT_EQ(findJava(dir.path()), dir.path() / "bin" / kProgram);
}

TEST(FindJava, OnlySubdirectoryIsTheJavaHome) {
    TempDir dir;
    makeHome(dir.path() / "jdk-21", true);
    auto java = findJava(dir.path());
    ASSERT_TRUE(java.has_value());
    EXPECT_EQ(*java, dir.path() / "jdk-21" / "bin" / kProgram);
    // Going up two levels from jdk-21/bin/<program> gives jdk-21 again, so the two functions agree
    // on what the home is.
    EXPECT_EQ(javaHomeOf(*java), dir.path() / "jdk-21");
}

TEST(FindJava, OwnBinWinsOverASubdirectory) {
    TempDir dir;
    makeHome(dir.path(), true);
    makeHome(dir.path() / "jdk-21", true);
    EXPECT_EQ(findJava(dir.path()), dir.path() / "bin" / kProgram);
}

TEST(FindJava, OwnBinWithoutProgramIsNotSkippedForASubdirectory) {
    TempDir dir;
    makeHome(dir.path(), false);
    makeHome(dir.path() / "jdk-21", true);
    // The empty bin settles the choice: the complete home in jdk-21 is not used as a fallback.
    EXPECT_EQ(findJava(dir.path()), std::nullopt);
}

TEST(FindJava, OnlyTheFirstListedSubdirectoryWithBinIsTried) {
    TempDir dir;
    makeHome(dir.path() / "a", false);
    makeHome(dir.path() / "b", false);
    auto order = listed(dir.path());
    // Both indexes below need exactly two entries, so a different count ends the test here.
    ASSERT_EQ(order.size(), 2u);
    // The program only in the second listed home: nothing is found.
    test::writeFile(dir.path() / order[1] / "bin" / kProgram, "stub");
    EXPECT_EQ(findJava(dir.path()), std::nullopt);
    // Also in the first: that one is found.
    test::writeFile(dir.path() / order[0] / "bin" / kProgram, "stub");
    EXPECT_EQ(findJava(dir.path()), dir.path() / order[0] / "bin" / kProgram);
}

TEST(FindJava, EntriesWithoutBinDirectoryArePassedOver) {
    TempDir dir;
    fs::create_directories(dir.path() / "docs" / "legal");
    test::writeFile(dir.path() / "readme", "text");
    fs::create_directories(dir.path() / "odd");
    // The name "bin" is present but belongs to a plain file, so checking that the name exists
    // would wrongly choose "odd".
    test::writeFile(dir.path() / "odd" / "bin", "a file, not a directory");
    makeHome(dir.path() / "jdk", true);
    EXPECT_EQ(findJava(dir.path()), dir.path() / "jdk" / "bin" / kProgram);
}

TEST(FindJava, BinThatIsAFileDoesNotMakeAHome) {
    TempDir dir;
    test::writeFile(dir.path() / "bin", "not a directory");
    makeHome(dir.path() / "jdk", true);
    // Unlike an empty bin directory, a file named bin does not end the search, which goes on to
    // the subdirectories.
    EXPECT_EQ(findJava(dir.path()), dir.path() / "jdk" / "bin" / kProgram);
}

TEST(FindJava, ProgramThatIsADirectoryIsNotFound) {
    TempDir dir;
    // The last component is created as a directory too, so the program's path exists but is not a
    // file that could be started.
    fs::create_directories(dir.path() / "bin" / kProgram);
    EXPECT_EQ(findJava(dir.path()), std::nullopt);
}

TEST(FindJava, MissingOrUnlistableDirectoryGivesNothing) {
    TempDir dir;
    EXPECT_EQ(findJava(dir.path() / "absent"), std::nullopt);
    test::writeFile(dir.path() / "file", "x");
    // A plain file cannot be listed. That has to come back as an empty result, not as an exception
    // from the directory iterator.
    EXPECT_EQ(findJava(dir.path() / "file"), std::nullopt);
    EXPECT_EQ(findJava(dir.path()), std::nullopt);  // empty apart from the file
}

TEST(JavaHomeOf, TwoLevelsUpOrTheProgramItself) {
    // The home is the parent of the parent, if there is one. "/bin/java" goes to "/bin" and then
    // "/", but "bin/java" goes to "bin" and then to an empty path, and "/java" reaches the root
    // after one step, so these last two give back the program itself.
    struct Case {
        const char* program;
        const char* home;
    } cases[] = {
        {"/opt/jvm/jdk-21/bin/java", "/opt/jvm/jdk-21"},
        {"/x/bin/java", "/x"},
        {"/bin/java", "/"},
        {"/java", "/java"},
        {"jdk/bin/java", "jdk"},
        {"bin/java", "bin/java"},
        {"java", "java"},
    };
    for (const auto& c : cases) EXPECT_EQ(javaHomeOf(c.program), fs::path(c.home)) << c.program;
}

}  // namespace
}  // namespace zundel
