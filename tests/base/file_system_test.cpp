/*
 * Checks the platform's file system calls against a real temporary tree: queries by name, making
 * directories (also from several threads at once), listing, and the two ways of removing. The
 * calls under test report through return values or an error code, so the tables pair a name with
 * the answer expected. The fixture builds the tree anew for every test, which lets a test delete
 * parts of it freely. SetUp also records whether symbolic links could be made; where they could
 * not, the link cases are skipped and the expected lists are shorter.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "platform/tree_files.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using platform::pathFromUtf8;

// A small tree: a file, an empty file, a directory with a file in it, and
// where the system lets us make them, links to each kind and to nothing (the
// cases with links are left out where it does not: under Wine).
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeFile(root() / "file", "12345");
        test::writeFile(root() / "empty", "");
        fs::create_directories(root() / "dir");
        // The Cyrillic name makes listing and removal go through a non-ASCII path, converted from
        // UTF-8 on the way in and back to text in the listing test.
        test::writeFile(root() / "dir" / pathFromUtf8("Ключ.jar"), "k");
        std::error_code error;
        fs::create_symlink(root() / "file", root() / "filelink", error);
        // Each link is tried only if the one before it succeeded, so the first failure stays in
        // error and links becomes true only when all three exist.
        if (!error) fs::create_directory_symlink(root() / "dir", root() / "dirlink", error);
        if (!error) fs::create_symlink(root() / "absent", root() / "nowhere", error);
        links = !error;
    }
    fs::path root() const { return dir.path(); }

    test::TempDir dir;
    // Stays false unless SetUp made every link; tests must ask it before they use filelink,
    // dirlink or nowhere.
    bool links = false;
};

TEST_F(FileSystemTest, WhatStandsAtEachName) {
    struct Case {
        const char* name;
        bool link;  // needs links
        bool directory, file;
        std::optional<std::uint64_t> size;
        bool present, isLink, directoryNotLink;
    };
    // A size is expected only for regular files, and an empty file gives 0, not nullopt. A name
    // below a missing directory or below a file counts as plainly absent. For filelink the size is
    // the target's 5 bytes, while nowhere is present as a link although it is neither a file nor a
    // directory.
    const std::vector<Case> cases = {
        {"file", false, false, true, 5, true, false, false},
        {"empty", false, false, true, 0, true, false, false},
        {"dir", false, true, false, std::nullopt, true, false, true},
        {"absent", false, false, false, std::nullopt, false, false, false},
        {"absent/below", false, false, false, std::nullopt, false, false, false},
        {"file/below", false, false, false, std::nullopt, false, false, false},
        // Links are followed, except by isPresent, isLink and isDirectoryNotLink.
        {"filelink", true, false, true, 5, true, true, false},
        {"dirlink", true, true, false, std::nullopt, true, true, false},
        {"nowhere", true, false, false, std::nullopt, true, true, false},
    };
    for (const Case& c : cases) {
        if (c.link && !links) continue;
        const fs::path path = root() / c.name;
        EXPECT_EQ(platform::isDirectory(path), c.directory) << c.name;
        EXPECT_EQ(platform::isRegularFile(path), c.file) << c.name;
        EXPECT_EQ(platform::regularFileSize(path), c.size) << c.name;
        EXPECT_EQ(platform::isPresent(path), c.present) << c.name;
        EXPECT_EQ(platform::isLink(path), c.isLink) << c.name;
        EXPECT_EQ(platform::isDirectoryNotLink(path), c.directoryNotLink) << c.name;
    }
}

TEST_F(FileSystemTest, CreatesMissingDirectoriesAndRefusesWhatStandsInTheWay) {
    struct Case {
        const char* path;
        bool made;
    };
    // The order matters: the second row repeats the first, so it meets directories that already
    // exist and must still succeed.
    const std::vector<Case> cases = {
        {"new/a/b/c", true},
        {"new/a/b/c", true},  // again: there already
        {"dir", true},
        {"trailing/separator/", true},
        {"file", false},         // a file stands at the name
        {"file/below", false},   // and on the way
        {"empty/x/y", false},
    };
    for (const Case& c : cases) {
        const fs::path path = root() / pathFromUtf8(c.path);
        const std::error_code error = platform::createDirectories(path);
        EXPECT_EQ(!error, c.made) << c.path << ": " << error.message();
        // Also checked for refused paths: after a failure no directory may stand at the name.
        EXPECT_EQ(platform::isDirectory(path), c.made) << c.path;
    }
    // The refusals must not have truncated or replaced the file that was in the way.
    EXPECT_EQ(test::readFile(root() / "file"), "12345");
    if (links) {
        // A link to a directory is good enough as a parent: the new directories appear in dir, the
        // link's target.
        EXPECT_FALSE(platform::createDirectories(root() / "dirlink" / "made" / "through"));
        EXPECT_TRUE(platform::isDirectoryNotLink(root() / "dir" / "made" / "through"));
    }
}

TEST_F(FileSystemTest, CopiesThatCreateOneDirectoryAtOnceAllSucceed) {
    // Settling and installing copies may make the same directories together:
    // one that another made a moment before is no error.
    constexpr int kThreads = 8;
    // Every round uses a fresh name, so all five levels, from race0 down to d in the first round,
    // are missing when the threads begin.
    for (int round = 0; round < 20; ++round) {
        const fs::path path = root() / ("race" + std::to_string(round)) / "a" / "b" / "c" / "d";
        // Holds the threads back until the eighth has arrived, so that their calls overlap instead
        // of running one after another.
        std::latch start(kThreads);
        // One slot per thread, so the writes need no lock; the slots are read only after the
        // joins.
        std::vector<std::error_code> errors(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // The index is captured by value because the loop goes on changing it; the rest can be
            // captured by reference since the threads are joined within the round.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                errors[i] = platform::createDirectories(path);
            });
        }
        for (auto& thread : threads) thread.join();
        for (const std::error_code& error : errors) EXPECT_FALSE(error) << error.message();
        EXPECT_TRUE(platform::isDirectory(path));
    }
}

// Reduces a listing to comparable names. It first checks that each entry is a full path directly
// inside the directory, then sorts, because the system promises no order for directory entries.
std::vector<std::string> names(const std::vector<fs::path>& paths, const fs::path& directory) {
    std::vector<std::string> result;
    for (const fs::path& path : paths) {
        EXPECT_EQ(path.parent_path(), directory);
        result.push_back(platform::pathText(path.filename()));
    }
    std::sort(result.begin(), result.end());
    return result;
}

TEST_F(FileSystemTest, ListsADirectorysEntries) {
    std::error_code error;
    std::vector<std::string> expected = {"dir", "empty", "file"};
    // Links are listed under their own names, even nowhere, whose target does not exist.
    if (links) expected = {"dir", "dirlink", "empty", "file", "filelink", "nowhere"};
    EXPECT_EQ(names(platform::directoryEntries(root(), error), root()), expected);
    EXPECT_FALSE(error) << error.message();

    EXPECT_EQ(names(platform::directoryEntries(root() / "dir", error), root() / "dir"),
              std::vector<std::string>{"Ключ.jar"});
    EXPECT_FALSE(error);

    fs::create_directories(root() / "bare");
    // An empty list alone is ambiguous: a bare directory and a failed listing both give one, and
    // only the error code tells them apart.
    EXPECT_TRUE(platform::directoryEntries(root() / "bare", error).empty());
    EXPECT_FALSE(error);

    // Listing a missing name or a plain file has to set the error as well as return nothing.
    for (const char* name : {"absent", "file"}) {
        EXPECT_TRUE(platform::directoryEntries(root() / name, error).empty()) << name;
        EXPECT_TRUE(error) << name;
    }
}

TEST_F(FileSystemTest, RemovesOnlyEmptyDirectories) {
    fs::create_directories(root() / "bare");
    EXPECT_TRUE(platform::removeEmptyDirectory(root() / "bare"));
    EXPECT_FALSE(platform::isPresent(root() / "bare"));
    // The refusals cover a directory with content, a plain file and a missing name; the checks at
    // the end show that the refused calls deleted nothing.
    EXPECT_FALSE(platform::removeEmptyDirectory(root() / "dir"));
    EXPECT_FALSE(platform::removeEmptyDirectory(root() / "file"));
    EXPECT_FALSE(platform::removeEmptyDirectory(root() / "absent"));
    EXPECT_TRUE(platform::isRegularFile(root() / "dir" / pathFromUtf8("Ключ.jar")));
    EXPECT_TRUE(platform::isRegularFile(root() / "file"));
}

TEST_F(FileSystemTest, RemovesATreeWithoutFollowingItsLinks) {
    // A second temporary directory holds the link targets, so a removal that followed a link would
    // destroy files outside the tree and be noticed.
    test::TempDir outside;
    test::writeFile(outside.path() / "precious", "keep me");
    fs::create_directories(outside.path() / "kept");
    test::writeFile(outside.path() / "kept" / "also", "keep me too");
    const fs::path tree = root() / "tree";
    fs::create_directories(tree / "a" / "b" / "c");
    fs::create_directories(tree / "empty");
    test::writeFile(tree / "top", "x");
    test::writeFile(tree / "a" / "b" / "c" / "deep", "y");
    test::writeFile(tree / "a" / pathFromUtf8("Ключ.jar"), "z");
    if (links) {
        fs::create_symlink(outside.path() / "precious", tree / "a" / "filelink");
        // The link to a directory is the dangerous case: a recursive walk that took it for a real
        // directory would empty kept.
        fs::create_directory_symlink(outside.path() / "kept", tree / "a" / "b" / "dirlink");
    }
    EXPECT_TRUE(platform::removeTree(tree));
    EXPECT_FALSE(platform::isPresent(tree));
    EXPECT_EQ(test::readFile(outside.path() / "precious"), "keep me");
    EXPECT_EQ(test::readFile(outside.path() / "kept" / "also"), "keep me too");
    // The rest of the directory it was in stays.
    EXPECT_TRUE(platform::isRegularFile(root() / "file"));

    // A missing tree counts as removed, unlike in removeEmptyDirectory, where absent gives false.
    // A plain file is accepted as a tree of one entry.
    EXPECT_TRUE(platform::removeTree(root() / "absent"));
    EXPECT_TRUE(platform::removeTree(root() / "file"));
    EXPECT_FALSE(platform::isPresent(root() / "file"));
    if (links) {
        // A link to a directory goes; the directory and what it holds stay.
        EXPECT_TRUE(platform::removeTree(root() / "dirlink"));
        EXPECT_TRUE(platform::isRegularFile(root() / "dir" / pathFromUtf8("Ключ.jar")));
    }
}

}  // namespace
}  // namespace zundel
