// A distribution made by the publisher, served by the test server, read and
// brought to disk by the program's own readers and synchronisation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "channel/signed_document.h"
#include "channel/tree_manifest.h"
#include "publish/publish.h"
#include "publish/publish_fixtures.h"
#include "store/fetcher.h"
#include "store/recording_board.h"
#include "store/sync.h"
#include "store/test_server.h"
#include "support/test_support.h"

namespace zundel::publish {
namespace {

namespace fs = std::filesystem;
using test::trustingTestCa;

bool executable(const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

class publishSync : public ::testing::Test {
protected:
    const test::TestServer& server = test::TestServer::get();
    std::string tag = test::uniqueTag();
    // Where the server's /{tag}/tree/ serves from.
    fs::path published = fs::path(ZUNDEL_TESTSERVER_DIR) / "trees" / tag;
    test::TempDir dir;
    test::WithoutProxyVariables direct;
    test::RecordingBoard recording;
    SyncSettings settings = [] {
        SyncSettings s;
        s.fetch = trustingTestCa(FetchProfile::Object);
        return s;
    }();
    SigningKey launcherKey = test::keyFor("zundel.v1", 0x61);
    SigningKey runtimeKey = test::keyFor("zundel.jvm.v1", 0x62);

    ~publishSync() override {
        std::error_code ignored;
        fs::remove_all(published, ignored);
    }

    Result<std::string> fetch(const std::string& url) {
        return Fetcher::fetchDocument(url, trustingTestCa(FetchProfile::Document));
    }
};

TEST_F(publishSync, APublishedDistributionArrivesWhole) {
    // The inputs: a runtime with a link and two files of one content, a
    // launcher with an executable script and a name in Cyrillic.
    const fs::path jdk = dir.path() / "jdk";
    test::put(jdk, "bin/java", "#!/bin/sh\necho java\n", true);
    test::put(jdk, "lib/modules", test::patternBytes(200000));
    test::put(jdk, "lib/a.jar", "shared");
    test::put(jdk, "lib/b.jar", "shared");
    test::put(jdk, "conf/empty", "");
    test::link(jdk, "lib/c.jar", "a.jar");
    const fs::path launcherFiles = dir.path() / "launcher";
    test::put(launcherFiles, "launcher.jar", test::patternBytes(70000));
    test::put(launcherFiles, "lib/natives/run.sh", "#!/bin/sh\n", true);
    test::put(launcherFiles, "Документы/readme.txt", "текст");
    const fs::path commands = dir.path() / "commands.json";
    test::writeFile(commands, R"([{"commandLine": ["-jar", "launcher.jar"], "os": ["linux", "windows"]}])");

    auto pin = publishRuntime(RuntimeOptions{jdk, "jdk-17", "linux", 17, published, {runtimeKey}, std::nullopt}, nullptr);
    ASSERT_TRUE(pin) << pin.error().logText();
    const Status launcher =
        publishLauncher(LauncherOptions{launcherFiles, "jdk-17", commands, published, {launcherKey}, {{"linux", *pin}}, false},
                        nullptr);
    ASSERT_TRUE(launcher) << launcher.error().logText();

    // The launcher channel, as the update worker reads it.
    const std::string base = server.url(tag + "/tree/");
    auto envelope = fetch(base + "launcher.v1/manifest.json");
    ASSERT_TRUE(envelope) << envelope.error().logText();
    auto channel = ChannelManifest::fromEnvelope(*envelope, {trustedKeyOf(launcherKey)});
    ASSERT_TRUE(channel) << channel.error().logText();
    const fs::path home = dir.path() / "home";
    const Status launcherSynced = syncTree(channel->files, home / "files", base + "launcher.v1/files/",
                                           ObjectAddressing::ByPath, "лаунчер", recording.board(), settings);
    ASSERT_TRUE(launcherSynced) << launcherSynced.error().logText();
    EXPECT_EQ(test::contentsOf(home / "files"), test::contentsOf(launcherFiles));
    EXPECT_TRUE(executable(home / "files/lib/natives/run.sh"));
    EXPECT_FALSE(executable(home / "files/launcher.jar"));

    // The runtime channel: manifest, signatures, pin and version, then the files.
    const std::string runtime = base + "jvm.v1/" + channel->jvmIdentifier + "/linux/";
    auto gzip = fetch(runtime + "manifest.json.gz");
    auto signatures = fetch(runtime + "manifest.sig.json");
    auto version = fetch(runtime + "version.txt");
    ASSERT_TRUE(gzip && signatures && version);
    auto text = TreeManifest::decompress(*gzip);
    ASSERT_TRUE(text) << text.error().logText();
    const Status verified = verifyDocument(*text, *signatures, {trustedKeyOf(runtimeKey)});
    ASSERT_TRUE(verified) << verified.error().logText();
    EXPECT_EQ(sha256(*text), channel->jvmManifestHash.at("linux"));
    auto tree = TreeManifest::parse(*text);
    ASSERT_TRUE(tree) << tree.error().logText();
    EXPECT_EQ(*version, std::to_string(tree->version) + "\n");
    EXPECT_FALSE(fetch(runtime + "manifest.json.sig"));  // none was given

    const Status runtimeSynced = syncTree(tree->files, home / "jvm/jdk-17", runtime + "files/", ObjectAddressing::ByDigest,
                                          "виртуальная машина Java", recording.board(), settings);
    ASSERT_TRUE(runtimeSynced) << runtimeSynced.error().logText();
    auto expected = test::contentsOf(jdk);
    expected["lib/c.jar"] = "shared";  // the link arrives as its content
    EXPECT_EQ(test::contentsOf(home / "jvm/jdk-17"), expected);
    EXPECT_TRUE(executable(home / "jvm/jdk-17/bin/java"));
    EXPECT_FALSE(executable(home / "jvm/jdk-17/lib/modules"));
}

}  // namespace
}  // namespace zundel::publish
