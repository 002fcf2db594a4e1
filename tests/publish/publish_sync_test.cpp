// A distribution made by the publisher, served by the test server, read and
// brought to disk by the program's own readers and synchronisation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "channel/signed_document.h"
#include "channel/tree_manifest.h"
#include "publish/publish.h"
#include "publish/publish_fixtures.h"
#include "publish/verify.h"
#include "store/fetcher.h"
#include "store/sync.h"
#include "support/recording_board.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace zundel::publish {
namespace {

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

    [[nodiscard]] Result<std::string> fetch(const std::string& url) {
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

TEST_F(publishSync, TheSiteCheckReadsOverHttpsAsAClientDoes) {
    const fs::path jdk = dir.path() / "jdk";
    test::put(jdk, "bin/java", "#!/bin/sh\n", true);
    test::put(jdk, "lib/modules", test::patternBytes(100000));
    const fs::path launcherFiles = dir.path() / "launcher";
    test::put(launcherFiles, "launcher.jar", "jar");
    const fs::path commands = dir.path() / "commands.json";
    test::writeFile(commands, R"([{"commandLine": ["-jar", "launcher.jar"]}])");
    auto pin = publishRuntime(RuntimeOptions{jdk, "jdk-17", "linux", 17, published, {runtimeKey}, std::nullopt}, nullptr);
    ASSERT_TRUE(pin) << pin.error().logText();
    ASSERT_TRUE(publishLauncher(
        LauncherOptions{launcherFiles, "jdk-17", commands, published, {launcherKey}, {{"linux", *pin}}, false}, nullptr));

    const std::string base = server.url(tag + "/tree/");
    const VerifyOptions options{{trustedKeyOf(launcherKey), trustedKeyOf(runtimeKey)}, {}};
    auto faultsOf = [&](std::string roots) {
        auto site = urlSite(base, std::move(roots));
        std::vector<std::string> lines;
        for (const SiteFault& fault : verifySite(*site, options, nullptr).faults) lines.push_back(faultLine(fault));
        return lines;
    };
    const std::string testRoots = trustingTestCa(FetchProfile::Document).trustedRootsPem;
    ASSERT_FALSE(testRoots.empty());
    EXPECT_THAT(faultsOf(testRoots), ::testing::IsEmpty());

    // An object the server does not have and a launcher file it serves with
    // other content, each named with what the client's fetch says.
    const std::string modules = sha256(test::patternBytes(100000)).toHex();
    const std::string object = "jvm.v1/jdk-17/linux/files/" + modules.substr(0, 2) + "/" + modules;
    fs::remove(published / object);
    test::writeFile(published / "launcher.v1/files/launcher.jar", "JAR");
    EXPECT_EQ(faultsOf(testRoots),
              (std::vector<std::string>{"launcher.v1/files/launcher.jar: its content does not match the digest " +
                                            sha256("jar").toHex() + " that launcher.v1/manifest.json lists",
                                        object + ": fetching " + base + object + ": HTTP status 404"}));

    // Roots that do not hold the server's authority: nothing can be read.
    const auto untrusting = faultsOf(server.otherCaPem());
    ASSERT_EQ(untrusting.size(), 1u);
    EXPECT_THAT(untrusting[0], ::testing::StartsWith("launcher.v1/manifest.json: fetching " + base +
                                                     "launcher.v1/manifest.json: "));
}

}  // namespace
}  // namespace zundel::publish
