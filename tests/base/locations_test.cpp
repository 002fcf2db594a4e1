/*
 * Checks where the per-user directory is placed and which paths are derived from it.
 * commonDirectory takes its base from the environment, trying APPDATA, then HOME, then
 * USERPROFILE, and creates .tolvar/common below it; the other names are built from the path it
 * returns. Environment variables and the current directory belong to the whole process, so the
 * tests set the variables they depend on and point them into temporary directories.
 */
#include "base/locations.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

struct EnvCase {
    const char* name;
    bool appData, home, userProfile;  // which variables are set
    const char* expectedBase;         // which one wins: "APPDATA", "HOME" or "USERPROFILE"
};

class CommonDirectoryOrder : public ::testing::TestWithParam<EnvCase> {};

// Each variable that is set names a different directory, so the path returned shows which one was
// chosen.
TEST_P(CommonDirectoryOrder, FirstPresentVariableWins) {
    const EnvCase& c = GetParam();
    TempDir dir;
    auto base = [&](const char* which) { return dir.path() / which; };
    // An empty optional stands for a variable that is not set, which differs from one set to an
    // empty string.
    ScopedEnv appData("APPDATA", c.appData ? std::optional(platform::pathText(base("APPDATA"))) : std::nullopt);
    ScopedEnv home("HOME", c.home ? std::optional(platform::pathText(base("HOME"))) : std::nullopt);
    ScopedEnv userProfile("USERPROFILE",
                          c.userProfile ? std::optional(platform::pathText(base("USERPROFILE"))) : std::nullopt);

    auto common = Locations::commonDirectory();
    ASSERT_TRUE(common.has_value()) << common.error().logText();
    EXPECT_EQ(*common, base(c.expectedBase) / ".tolvar/common");
    // The test never makes the base directory itself, so the call must create it along with the
    // levels below.
    EXPECT_TRUE(fs::is_directory(*common));
}

// The cases drop variables from the front of the order: without APPDATA, HOME wins over
// USERPROFILE. The last case leaves out only HOME and still expects APPDATA.
INSTANTIATE_TEST_SUITE_P(Order, CommonDirectoryOrder,
                         ::testing::Values(EnvCase{"all", true, true, true, "APPDATA"},
                                           EnvCase{"noAppData", false, true, true, "HOME"},
                                           EnvCase{"onlyUserProfile", false, false, true, "USERPROFILE"},
                                           EnvCase{"appDataAndUserProfile", true, false, true, "APPDATA"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommonDirectory, NoVariableIsNoHomeDirectory) {
    ScopedEnv appData("APPDATA", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv userProfile("USERPROFILE", std::nullopt);
    auto common = Locations::commonDirectory();
    ASSERT_FALSE(common.has_value());
    EXPECT_EQ(common.error().messages(), std::vector<std::string>{"no home directory"});
}

TEST(CommonDirectory, EmptyValueCountsAsPresentAndIsRelative) {
    TempDir dir;
    TempDir other;
    ScopedEnv appData("APPDATA", "");
    // HOME is usable here, to prove that an empty APPDATA does not fall through to it.
    ScopedEnv home("HOME", platform::pathText(other.path()));
    const fs::path previous = fs::current_path();
    // An empty base leaves the relative path .tolvar/common, which is created under the current
    // directory; moving there first keeps it inside the temporary one.
    fs::current_path(dir.path());
    auto common = Locations::commonDirectory();
    // Restored before the assertions, since a failing ASSERT returns from the test at once and
    // would leave later tests in the wrong directory.
    fs::current_path(previous);
    ASSERT_TRUE(common.has_value()) << common.error().logText();
    EXPECT_EQ(*common, fs::path(".tolvar/common"));
    EXPECT_TRUE(fs::is_directory(dir.path() / ".tolvar" / "common"));
    EXPECT_FALSE(fs::exists(other.path() / ".tolvar"));
}

TEST(CommonDirectory, RecreatedAfterRemoval) {
    TempDir dir;
    test::ScopedProfile profile(dir.path());
    auto first = Locations::commonDirectory();
    ASSERT_TRUE(first.has_value());
    // The second call must create the directory again, so its existence cannot be remembered from
    // the first.
    fs::remove_all(dir.path() / ".tolvar");
    auto second = Locations::commonDirectory();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(fs::is_directory(*second));
}

TEST(CommonDirectory, CreationFailureNamesThePathOverTheCause) {
    TempDir dir;
    // A file where the ".tolvar" directory belongs makes creation fail.
    test::writeFile(dir.path() / ".tolvar", "in the way");
    test::ScopedProfile profile(dir.path());
    auto common = Locations::commonDirectory();
    ASSERT_FALSE(common.has_value());
    const auto& messages = common.error().messages();
    // Two messages are expected: the operation with its path, then the cause. The cause is only
    // required not to be empty.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "creating " + platform::pathText(dir.path() / ".tolvar/common"));
    EXPECT_FALSE(messages[1].empty());
}

TEST(Locations, DerivedNames) {
    // A relative base that is never created is enough, because these names are compared purely as
    // paths.
    const fs::path common = fs::path("base") / ".tolvar/common";
    const fs::path install = Locations::installDirectory(common);
    EXPECT_EQ(install, common / "zundel");
    EXPECT_EQ(Locations::logFilePath(common), common / "zundel.log");
    EXPECT_EQ(Locations::launcherFilesDirectory(common), common / "files");
    EXPECT_EQ(Locations::storedManifestPath(common), common / "manifest.json");
    EXPECT_EQ(Locations::runtimeDirectory(common, "java-runtime-gamma"), common / "jvm" / "java-runtime-gamma");
    EXPECT_EQ(Locations::retiredRuntimeDirectory(common), common / "jvm" / "launcher_25");
    const std::string executable = platform::pathText(Locations::installedExecutable(install).filename());
    // The program name may carry .exe or not, depending on the system.
    EXPECT_TRUE(executable == "Quorvane.exe" || executable == "Quorvane") << executable;
    // The suffix is appended to the full name and does not replace the extension: Quorvane.exe
    // becomes Quorvane.exe.new.
    EXPECT_EQ(platform::pathText(Locations::temporaryCopy(install).filename()), executable + ".new");
}

TEST(Locations, KnownFoldersAreAbsolute) {
    TempDir dir;
    test::ScopedProfile profile(dir.path());
    // Only absoluteness is required, as the folders' actual places differ between systems.
    for (auto folder : {platform::KnownFolder::Programs, platform::KnownFolder::Desktop}) {
        auto path = Locations::knownFolder(folder);
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(path->is_absolute()) << platform::pathText(*path);
    }
}

}  // namespace
}  // namespace zundel
