#include "publish/publish.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "channel/signed_document.h"
#include "channel/manifest_writer.h"
#include "channel/tree_manifest.h"
#include "formats/base64.h"
#include "formats/json_access.h"
#include "publish/publish_fixtures.h"
#include "store/store.h"
#include "support/test_support.h"

namespace zundel::publish {
namespace {

std::string base64Of(const Sha256Digest& digest) {
    return encodeBase64(std::string(digest.bytes().begin(), digest.bytes().end()));
}

// Every path under `root` whose file name marks a temporary file of a publication.
std::vector<std::string> leftovers(const fs::path& root) {
    std::vector<std::string> found;
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

// The input files of a small runtime and what the tree manifest must say of them.
struct InputFile {
    std::string path;
    std::string content;
    bool executable = false;
};

class publishRuntimeTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path in = dir.path() / "jdk";
    fs::path out = dir.path() / "dist";
    SigningKey key = test::keyFor("zundel.jvm.v1", 0x31);
    std::vector<InputFile> files = {
        {"bin/java", "#!/bin/sh\necho java\n", true},
        {"lib/modules", std::string(300000, 'm') + "end"},
        {"lib/a.jar", "same bytes"},
        {"lib/b.jar", "same bytes"},  // one object for both
        {"conf/empty", ""},
        {"legal/ü.txt", "licence"},
    };

    void SetUp() override {
        for (const InputFile& file : files) test::put(in, file.path, file.content, file.executable);
        // A link inside the tree, published as the content it points to.
        test::link(in, "lib/c.jar", "a.jar");
        files.push_back({"lib/c.jar", "same bytes"});
    }

    RuntimeOptions options(std::int64_t version = 17) const {
        return RuntimeOptions{in, "jdk-17", "linux", version, out, {key}, std::nullopt};
    }
    fs::path channel() const { return out / "jvm.v1/jdk-17/linux"; }

    [[nodiscard]] Result<Sha256Digest> publish(const RuntimeOptions& o) {
        log.str("");
        return publishRuntime(o, &log);
    }

    // The published tree manifest as the program reads it: decompress, verify, parse.
    std::pair<std::string, TreeManifest> readBack(const std::vector<TrustedKey>& keys) const {
        auto text = TreeManifest::decompress(test::readFile(channel() / "manifest.json.gz"));
        EXPECT_TRUE(text) << text.error().logText();
        const Status verified = verifyDocument(*text, test::readFile(channel() / "manifest.sig.json"), keys);
        EXPECT_TRUE(verified) << verified.error().logText();
        auto manifest = TreeManifest::parse(*text);
        EXPECT_TRUE(manifest) << manifest.error().logText();
        return {*text, *manifest};
    }

    std::ostringstream log;
};

TEST_F(publishRuntimeTest, TheProgramsReadersAcceptWhatIsPublished) {
    auto digest = publish(options());
    ASSERT_TRUE(digest) << digest.error().logText();
    const auto [text, manifest] = readBack({trustedKeyOf(key)});

    EXPECT_EQ(*digest, sha256(text));
    EXPECT_EQ(manifest.version, 17);
    std::vector<FileEntry> expected;
    for (const InputFile& file : files) {
        expected.push_back({file.path, sha256(file.content), file.content.size(), file.executable});
    }
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(manifest.files, expected);
    // "e" is written for executable files only, never as false.
    EXPECT_THAT(text, HasSubstr("\"bin/java\":{\"e\":true,"));
    EXPECT_THAT(text, Not(HasSubstr("false")));

    // Every object where the program looks for it (by digest), each once.
    std::set<std::string> objects;
    for (const FileEntry& entry : manifest.files) {
        const std::string url = Store::objectUrl("", ObjectAddressing::ByDigest, entry.path, entry.digest);
        EXPECT_TRUE(Store::isUpToDate(channel() / "files" / url, entry.digest, entry.size)) << entry.path;
        objects.insert(url);
    }
    EXPECT_EQ(objects.size(), 5u);
    std::size_t stored = 0;
    for (const auto& entry : fs::recursive_directory_iterator(channel() / "files")) stored += entry.is_regular_file();
    EXPECT_EQ(stored, objects.size());

    EXPECT_EQ(test::readFile(channel() / "version.txt"), "17\n");
    EXPECT_FALSE(fs::exists(channel() / "manifest.json.sig"));
    EXPECT_THAT(leftovers(out), IsEmpty());

    // The gzip header carries no time and no name.
    const std::string gzip = test::readFile(channel() / "manifest.json.gz");
    ASSERT_GE(gzip.size(), 10u);
    EXPECT_EQ(gzip.substr(0, 3), std::string("\x1f\x8b\x08", 3));
    EXPECT_EQ(gzip[3], 0) << "flags";
    EXPECT_EQ(gzip.substr(4, 4), std::string(4, '\0')) << "time";
}

TEST_F(publishRuntimeTest, TheSignatureIsTheKeysOwn) {
    ASSERT_TRUE(publish(options()));
    const std::string text = *TreeManifest::decompress(test::readFile(channel() / "manifest.json.gz"));
    const std::string signatures = test::readFile(channel() / "manifest.sig.json");
    const SigningKey other = test::keyFor("zundel.jvm.v1", 0x32);
    EXPECT_FALSE(verifyDocument(text, signatures, {trustedKeyOf(other)}));
    // Over the text, not over the compressed file.
    EXPECT_FALSE(verifyDocument(test::readFile(channel() / "manifest.json.gz"), signatures, {trustedKeyOf(key)}));
    auto members = parseJson(signatures);
    ASSERT_TRUE(members);
    EXPECT_EQ((*members)["ed25519"].size(), 1u);
    EXPECT_TRUE((*members)["ed25519"].contains("zundel.jvm.v1"));
}

TEST_F(publishRuntimeTest, SeveralKeysEachSign) {
    RuntimeOptions o = options();
    const SigningKey second = test::keyFor("zundel.v1", 0x41);
    o.keys.push_back(second);
    ASSERT_TRUE(publish(o));
    readBack({trustedKeyOf(key)});
    readBack({trustedKeyOf(second)});
}

TEST_F(publishRuntimeTest, ASecondRunChangesNothing) {
    ASSERT_TRUE(publish(options()));
    const auto contents = test::contentsOf(out);
    const auto identities = test::identitiesOf(out);
    auto again = publish(options());
    ASSERT_TRUE(again);
    EXPECT_EQ(test::contentsOf(out), contents);
    EXPECT_EQ(test::identitiesOf(out), identities) << "a file was rewritten";
    EXPECT_THAT(log.str(), HasSubstr("0 objects written (0 MB), 5 already there"));

    // A damaged object is put right; the others stay as they are.
    const Sha256Digest modules = sha256(files[1].content);
    const fs::path damaged =
        channel() / "files" / Store::objectUrl("", ObjectAddressing::ByDigest, "lib/modules", modules);
    test::writeFile(damaged, "damaged");
    auto repaired = publish(options());
    ASSERT_TRUE(repaired);
    EXPECT_EQ(test::contentsOf(out), contents);
    auto after = test::identitiesOf(out);
    const std::string damagedKey = damaged.lexically_relative(out).generic_string();
    EXPECT_NE(after[damagedKey], identities.at(damagedKey));
    after.erase(damagedKey);
    auto before = identities;
    before.erase(damagedKey);
    EXPECT_EQ(after, before);
}

TEST_F(publishRuntimeTest, ANewVersionKeepsTheOldObjects) {
    ASSERT_TRUE(publish(options(17)));
    const auto first = test::contentsOf(channel() / "files");
    test::put(in, "lib/modules", "new modules");
    ASSERT_TRUE(publish(options(18)));
    const auto second = test::contentsOf(channel() / "files");
    for (const auto& [path, content] : first) EXPECT_EQ(second.at(path), content) << path;
    EXPECT_EQ(second.size(), first.size() + 1);
    EXPECT_EQ(readBack({trustedKeyOf(key)}).second.version, 18);
    EXPECT_EQ(test::readFile(channel() / "version.txt"), "18\n");
}

TEST_F(publishRuntimeTest, TheExtraSignatureIsCopiedAndGoesWhenNotGiven) {
    const std::string extra = std::string("any bytes\0\xff", 12);
    test::writeFile(dir.path() / "extra.sig", extra);
    RuntimeOptions o = options();
    o.extraSignature = dir.path() / "extra.sig";
    ASSERT_TRUE(publish(o));
    EXPECT_EQ(test::readFile(channel() / "manifest.json.sig"), extra);
    ASSERT_TRUE(publish(options()));
    EXPECT_FALSE(fs::exists(channel() / "manifest.json.sig"));
}

TEST_F(publishRuntimeTest, AFailureAmongTheObjectsLeavesTheOldDocuments) {
    // First a complete publication of version 17, then version 18 fails while
    // writing an object: the documents of 17 must stay, untouched.
    ASSERT_TRUE(publish(options(17)));
    const auto documents = [&] {
        std::map<std::string, std::string> found;
        for (const char* name : {"manifest.json.gz", "manifest.sig.json", "version.txt"}) {
            found[name] = test::readFile(channel() / name);
        }
        return found;
    };
    const auto before = documents();
    test::put(in, "lib/modules", "new modules");
    const std::string hex = sha256("new modules").toHex();
    test::put(channel() / "files", hex.substr(0, 2), "a file where the directory belongs");
    auto failed = publish(options(18));
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().logText(), HasSubstr("creating " + (channel() / "files" / hex.substr(0, 2)).string()));
    EXPECT_EQ(documents(), before);
    EXPECT_THAT(leftovers(out), IsEmpty());

    // On a fresh root no document appears at all.
    out = dir.path() / "fresh";
    test::put(channel() / "files", hex.substr(0, 2), "in the way");
    ASSERT_FALSE(publish(options(18)));
    for (const char* name : {"manifest.json.gz", "manifest.sig.json", "version.txt", "manifest.json.sig"}) {
        EXPECT_FALSE(fs::exists(channel() / name)) << name;
    }
}

TEST_F(publishRuntimeTest, WhatTheProgramCouldNotUseIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(RuntimeOptions&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"no Java program", [&](RuntimeOptions&) { fs::remove(in / "bin/java"); }, "has no bin/java"},
        {"Java program not executable", [&](RuntimeOptions&) { test::put(in, "bin/java", "x"); }, "bin/java is not executable"},
        {"no javaw.exe for Windows", [](RuntimeOptions& o) { o.platform = "windows"; }, "has no bin/javaw.exe"},
        {"a version the program cannot compare", [](RuntimeOptions& o) { o.version = kLargestVersion + 1; }, "beyond 2^53"},
        {"a negative one too", [](RuntimeOptions& o) { o.version = -kLargestVersion - 1; }, "beyond 2^53"},
        {"an identifier that is no relative path", [](RuntimeOptions& o) { o.jvm = "jdk/../x"; }, "is not a relative path"},
        {"an identifier with a space", [](RuntimeOptions& o) { o.jvm = "jdk 17"; }, "unescaped in a URL"},
        {"a platform of two components", [](RuntimeOptions& o) { o.platform = "linux/x64"; }, "holds a /"},
        {"no key", [](RuntimeOptions& o) { o.keys.clear(); }, "no signing key"},
        {"two keys, one name", [&](RuntimeOptions& o) { o.keys.push_back(test::keyFor("zundel.jvm.v1", 9)); },
         "two keys sign under the name zundel.jvm.v1"},
        {"the output inside the input", [&](RuntimeOptions& o) { o.root = in / "dist"; }, "lies inside the input"},
        {"a link out of the tree", [&](RuntimeOptions&) { test::link(in, "lib/cacerts", "/etc/hostname"); },
         "lib/cacerts is a link that points to /etc/hostname"},
        {"an extra signature too large to fetch",
         [&](RuntimeOptions& o) {
             test::writeFile(dir.path() / "big.sig", std::string(kDocumentLimit, 's'));
             o.extraSignature = dir.path() / "big.sig";
         },
         "the program fetches fewer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(in);
        for (const InputFile& file : files) {
            if (file.path != "lib/c.jar") test::put(in, file.path, file.content, file.executable);
        }
        RuntimeOptions o = options();
        c.change(o);
        auto result = publish(o);
        ASSERT_FALSE(result);
        EXPECT_THAT(result.error().logText(), HasSubstr(c.expected));
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(in / "dist"));
    }
}

TEST_F(publishRuntimeTest, JavaMayLieOneDirectoryDown) {
    fs::remove_all(in);
    test::put(in, "jdk-17.0.2/bin/javaw.exe", "MZ");
    test::put(in, "jdk-17.0.2/lib/modules", "m");
    RuntimeOptions o = options();
    o.platform = "windows";
    ASSERT_TRUE(publish(o)) << log.str();
    test::put(in, "other/bin/javaw.exe", "MZ");
    EXPECT_THAT(publish(o).error().logText(), HasSubstr("in more than one directory"));
}

// --- the launcher ---------------------------------------------------------------

class publishLauncherTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path in = dir.path() / "launcher";
    fs::path out = dir.path() / "dist";
    fs::path commands = dir.path() / "command-lines.json";
    SigningKey key = test::keyFor("zundel.v1", 0x51);
    const Sha256Digest windowsPin = sha256("windows tree");
    const Sha256Digest linuxPin = sha256("linux tree");

    void SetUp() override {
        test::put(in, "launcher.jar", "jar bytes");
        test::put(in, "lib/natives/run.sh", "#!/bin/sh\n", true);
        test::put(in, "lib/same.txt", "jar bytes");
        test::put(in, "Документы/readme.txt", "текст");
        test::writeFile(commands, R"([
            {"commandLine": ["-cp", "${launcherFiles}/launcher.jar", "Main"], "os": "windows", "arch": ["x64"],
             "environment": {"B": "2", "A": "${commonDir}"}},
            {"commandLine": ["-jar", "launcher.jar"]}
        ])");
    }

    LauncherOptions options() const {
        return LauncherOptions{in, "jdk-17", commands, out, {key}, {{"windows", windowsPin}, {"linux", linuxPin}}, true};
    }
    [[nodiscard]] Status publish(const LauncherOptions& o) {
        log.str("");
        return publishLauncher(o, &log);
    }
    std::ostringstream log;
};

TEST_F(publishLauncherTest, TheProgramsReaderAcceptsWhatIsPublished) {
    const Status published = publish(options());
    ASSERT_TRUE(published) << published.error().logText();
    const std::string envelope = test::readFile(out / "launcher.v1/manifest.json");
    auto manifest = ChannelManifest::fromEnvelope(envelope, {trustedKeyOf(key)});
    ASSERT_TRUE(manifest) << manifest.error().logText();

    EXPECT_THAT(manifest->files,
                ElementsAre(FileEntry{"launcher.jar", sha256("jar bytes"), 9, false},
                            FileEntry{"lib/natives/run.sh", sha256("#!/bin/sh\n"), 10, true},
                            FileEntry{"lib/same.txt", sha256("jar bytes"), 9, false},
                            FileEntry{"Документы/readme.txt", sha256("текст"), 10, false}));
    EXPECT_EQ(manifest->jvmIdentifier, "jdk-17");
    EXPECT_EQ(manifest->jvmManifestHash, (std::map<std::string, Sha256Digest>{{"linux", linuxPin}, {"windows", windowsPin}}));
    EXPECT_TRUE(manifest->jvmNoVersionCheck);
    ASSERT_EQ(manifest->commandLines.size(), 2u);
    EXPECT_EQ(manifest->commandLines[0],
              (CommandLine{{"-cp", "${launcherFiles}/launcher.jar", "Main"},
                           std::vector<std::string>{"windows"},
                           std::vector<std::string>{"x64"},
                           {{"A", "${commonDir}"}, {"B", "2"}}}));
    EXPECT_EQ(manifest->commandLines[1], (CommandLine{{"-jar", "launcher.jar"}, std::nullopt, std::nullopt, {}}));

    // The objects, by path.
    for (const FileEntry& entry : manifest->files) {
        const std::string url = Store::objectUrl("", ObjectAddressing::ByPath, entry.path, entry.digest);
        EXPECT_TRUE(Store::isUpToDate(out / "launcher.v1/files" / url, entry.digest, entry.size)) << entry.path;
    }
    // Signed under the launcher key's name only, and by that key.
    auto members = parseJson(envelope);
    ASSERT_TRUE(members);
    EXPECT_EQ((*members)["ed25519"].size(), 1u);
    EXPECT_TRUE((*members)["ed25519"].contains("zundel.v1"));
    EXPECT_FALSE(ChannelManifest::fromEnvelope(envelope, {trustedKeyOf(test::keyFor("zundel.v1", 0x52))}));
    EXPECT_THAT(leftovers(out), IsEmpty());
}

TEST_F(publishLauncherTest, OptionalMembersStayAwayWhenNotAskedFor) {
    LauncherOptions o = options();
    o.pins.clear();
    o.noVersionCheck = false;
    ASSERT_TRUE(publish(o));
    const std::string text = *openEnvelope(test::readFile(out / "launcher.v1/manifest.json"), {trustedKeyOf(key)});
    EXPECT_THAT(text, Not(HasSubstr("jvmManifestHash")));
    EXPECT_THAT(text, Not(HasSubstr("jvmNoVersionCheck")));
    auto manifest = ChannelManifest::fromEnvelope(test::readFile(out / "launcher.v1/manifest.json"), {trustedKeyOf(key)});
    ASSERT_TRUE(manifest);
    EXPECT_THAT(manifest->jvmManifestHash, IsEmpty());
    EXPECT_FALSE(manifest->jvmNoVersionCheck);
}

TEST_F(publishLauncherTest, ASecondRunChangesNothing) {
    ASSERT_TRUE(publish(options()));
    const auto contents = test::contentsOf(out);
    const auto identities = test::identitiesOf(out);
    ASSERT_TRUE(publish(options()));
    EXPECT_EQ(test::contentsOf(out), contents);
    EXPECT_EQ(test::identitiesOf(out), identities) << "a file was rewritten";
    EXPECT_THAT(log.str(), HasSubstr("0 written (0 MB), 4 already there"));
}

TEST_F(publishLauncherTest, FilesChangedUnderTheirOldNamesAreReported) {
    ASSERT_TRUE(publish(options()));
    EXPECT_THAT(log.str(), Not(HasSubstr("changed content")));
    test::put(in, "lib/same.txt", "other bytes");
    ASSERT_TRUE(publish(options()));
    EXPECT_THAT(log.str(), HasSubstr("warning: 1 launcher files changed content under the same name"));
    EXPECT_THAT(log.str(), HasSubstr("  " + (out / "launcher.v1/files/lib/same.txt").string() + "\n"));
    EXPECT_EQ(test::readFile(out / "launcher.v1/files/lib/same.txt"), "other bytes");
}

TEST_F(publishLauncherTest, CommandLinesTheProgramWouldRefuseAreNotPublished) {
    struct Case {
        std::string json;
        const char* expected;
    };
    const Case cases[] = {
        {"[]", "the program would refuse the channel manifest: the manifest gives no command line at all"},
        {"{\"commandLine\": [\"x\"]}", "does not hold a JSON array"},
        {"[{}]", "manifest has no commandLine"},
        {"[\"-jar\"]", "manifest is not an object"},
        {"[{\"commandLine\": []}]", "the manifest leaves a command line empty"},
        {"[{\"commandLine\": [\"a\", 1]}]", "a command line argument is not a string"},
        {"[{\"commandLine\": [\"a\"], \"os\": 3}]", "os is neither a name nor a list of them"},
        {"[{\"commandLine\": [\"a\"], \"arch\": [null]}]", "arch is not a string"},
        {"[{\"commandLine\": [\"a\"], \"environment\": {\"X\": 1}}]", "the value of X is not a string"},
        {"[{\"commandLine\": [\"a\"]},]", "reading the command lines from"},
        {"[{\"commandLine\": [\"\xff\"]}]", "the file is not UTF-8"},
        // Templates every client would fail to expand.
        {"[{\"commandLine\": [\"-cp\", \"${launcherfiles}/a.jar\"]}]",
         "command-lines.json: command line 0, argument 1: ${launcherfiles} is not a variable (known: sep, "
         "launcherFiles, commonDir, javaHome, javaExecutable)"},
        {"[{\"commandLine\": [\"a\"]}, {\"commandLine\": [\"b\"], \"environment\": {\"CP\": \"${sep\"}}]",
         "command line 1, the value of CP: ${sep leaves a ${ unclosed (known: sep,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        test::writeFile(commands, c.json);
        const Status result = publish(options());
        ASSERT_FALSE(result);
        EXPECT_THAT(result.error().logText(), HasSubstr(c.expected));
        EXPECT_FALSE(fs::exists(out)) << "something was written";
    }
}

TEST_F(publishLauncherTest, PathsTheClientCannotFetchOrHoldAreRefused) {
    for (const char* name : {"lib/a#b.jar", "lib/100%.txt", "lib/with space.txt", "lib/aux.dll", "what?.txt"}) {
        SCOPED_TRACE(name);
        test::put(in, name, "x");
        EXPECT_THAT(publish(options()).error().logText(), HasSubstr(name));
        fs::remove(in / name);
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(publishLauncherTest, AFailureAmongTheFilesLeavesNoManifest) {
    test::put(out / "launcher.v1/files", "lib", "a file where the directory belongs");
    const Status result = publish(options());
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().logText(), HasSubstr("creating " + (out / "launcher.v1/files/lib").string()));
    EXPECT_FALSE(fs::exists(out / "launcher.v1/manifest.json"));
    EXPECT_THAT(leftovers(out), IsEmpty());
}

TEST_F(publishLauncherTest, PinsAreComparedWithTheRuntimePublishedBesideThem) {
    // A published runtime for linux, whose hash is the pin; none for windows.
    const std::string text = "{\"files\":{},\"version\":1}";
    test::put(runtimeChannelDirectory(out, "jdk-17", "linux"), "manifest.json.gz", treeManifestGzip(text));
    LauncherOptions o = options();
    o.pins["linux"] = sha256(text);
    ASSERT_TRUE(publish(o));
    EXPECT_THAT(log.str(), Not(HasSubstr("pin for linux")));
    EXPECT_THAT(log.str(), HasSubstr("warning: no runtime is published at " +
                                     runtimeChannelDirectory(out, "jdk-17", "windows").string()));
    o.pins["linux"] = sha256("something else");
    ASSERT_TRUE(publish(o));
    EXPECT_THAT(log.str(), HasSubstr("warning: the pin for linux is not the hash of"));
    EXPECT_THAT(log.str(), HasSubstr(base64Of(sha256(text))));
}

}  // namespace
}  // namespace zundel::publish
