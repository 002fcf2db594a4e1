// A launcher file held open by a running program (on Windows the Java process
// of an earlier start holds its jars) while an update wants to replace it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/locations.h"
#include "platform/text.h"
#include "store/sync.h"
#include "work/held_file.h"
#include "work/worker_server_fixture.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::SizeIs;

class UpdateWorkerHeldFileTest : public ::testing::Test, public test::WorkerServerFixture {
protected:
    const std::map<std::string, std::string> v1 = {
        {"client.jar", std::string(5000, '1')}, {"lib/a.jar", std::string(7000, 'a')}, {"lib/b.jar", "b"}};
    // client.jar and lib/a.jar change; lib/b.jar stays as it is.
    const std::map<std::string, std::string> v2 = {
        {"client.jar", std::string(6000, '2')}, {"lib/a.jar", std::string(8000, 'A')}, {"lib/b.jar", "b"}};

    test::TempDir home;
    fs::path files = home.path() / ".tolvar" / "common" / "files";
    std::string v1Envelope;

    void SetUp() override {
        v1Envelope = publish(v1);
        ASSERT_TRUE(run(home.path()).succeeded);
        publish(v2);
        startedWith.clear();
    }

    // An entry's full path as the worker builds it (and names it in messages).
    fs::path launcherEntryPath(std::string_view entry) const {
        test::ScopedProfile profile(home.path());
        return entryFullPath(Locations::launcherFilesDirectory(Locations::commonDirectory().value()), entry);
    }
    std::map<std::string, std::string> launcherFiles() const {
        auto tree = test::snapshotOf(files);
        std::erase_if(tree, [](const auto& item) { return item.second == "(directory)"; });
        return tree;
    }
    static std::map<std::string, std::string> asTree(const std::map<std::string, std::string>& version) {
        std::map<std::string, std::string> tree;
        for (const auto& [name, content] : version) tree[platform::pathText(fs::path(name).make_preferred())] = content;
        return tree;
    }
};

TEST_F(UpdateWorkerHeldFileTest, AHeldFileThatMustChangeFailsTheRunNamingItBeforeAnythingIsReplaced) {
    auto holder = test::HeldFile::open(files / "client.jar");
    if (!holder) GTEST_SKIP() << "no program can hold a file against replacing here";
    const auto before = snapshot(home.path());
    const auto requestsBefore = server.counts(tag).requests;
    const Outcome outcome = run(home.path());
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_THAT(outcome.details, SizeIs(2)) << ::testing::PrintToString(outcome.details);
    EXPECT_EQ(outcome.details[0], "replacing " + platform::pathText(launcherEntryPath("client.jar")));
    // The system's own words: the file is in use by another process.
    EXPECT_THAT(outcome.details[1], ::testing::HasSubstr("(os error 32)"));
    EXPECT_EQ(logged(outcome.log), outcome.details[0] + ": " + outcome.details[1] + "\n");
    EXPECT_TRUE(startedWith.empty());
    // Nothing was downloaded or replaced: the earlier files, the stored
    // envelope, no staging file.
    EXPECT_EQ(server.counts(tag).requests - requestsBefore, 1u) << "only the launcher channel's document";
    EXPECT_EQ(launcherFiles(), asTree(v1));
    EXPECT_EQ(snapshot(home.path()), before);
    EXPECT_EQ(test::readFile(home.path() / ".tolvar/common/manifest.json"), v1Envelope);

    // Once the program lets go, the next run updates.
    holder.reset();
    fs::remove(home.path() / ".tolvar/common/zundel.log");
    EXPECT_TRUE(run(home.path()).succeeded);
    EXPECT_EQ(launcherFiles(), asTree(v2));
}

TEST_F(UpdateWorkerHeldFileTest, AHeldFileThatIsAlreadyRightIsNoObstacle) {
    auto holder = test::HeldFile::open(files / "lib" / "b.jar");
    if (!holder) GTEST_SKIP() << "no program can hold a file against replacing here";
    const Outcome outcome = run(home.path());
    EXPECT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.details);
    EXPECT_THAT(startedWith, SizeIs(1));
    EXPECT_EQ(launcherFiles(), asTree(v2));
    EXPECT_EQ(outcome.log, "");
}

}  // namespace
}  // namespace zundel
