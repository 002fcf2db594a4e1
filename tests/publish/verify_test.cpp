// The site check against sites broken in the ways a publication goes wrong:
// each must be named exactly, and a sound site must pass.
#include "publish/verify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "channel/signing.h"
#include "channel/tree_manifest.h"
#include "formats/base64.h"
#include "formats/json_access.h"
#include "publish/publish.h"
#include "publish/publish_fixtures.h"
#include "store/fetcher.h"
#include "support/test_support.h"

namespace zundel::publish {
namespace {

// Ends with a slash because file names are appended directly. The runtime and platform in it must
// agree with those SetUp publishes.
const std::string kChannel = "jvm.v1/jdk-17/linux/";
// A JSON document holding the launcher manifest as base64 text under "manifest" and its signatures
// under "ed25519"; several rows below edit these two members.
const std::string kEnvelope = "launcher.v1/manifest.json";

// Encodes the raw digest bytes, not their hex form, because the line about a wrong pin prints
// digests this way.
std::string base64Of(const Sha256Digest& digest) {
    return encodeBase64(std::string_view(reinterpret_cast<const char*>(digest.bytes().data()), digest.bytes().size()));
}

// Gives the place of a runtime object from its content alone: a digest starting with ab lies at
// files/ab/ followed by the full hex. Equal contents share one path, so removing that object
// affects every runtime file with that content.
std::string objectPath(std::string_view content) {
    const std::string hex = sha256(content).toHex();
    return kChannel + "files/" + hex.substr(0, 2) + "/" + hex;
}

// A published site: runtime jdk-17 for linux (version 17) and a launcher pinning it.
class siteCheck : public ::testing::Test {
public:  // (the table's rows reach in)
    // Must stay ahead of the paths below: members are initialised in the order they are declared,
    // and those paths are built from it.
    test::TempDir dir;
    fs::path site = dir.path() / "site";
    fs::path jdk = dir.path() / "jdk";
    fs::path launcherFiles = dir.path() / "launcher";
    fs::path commands = dir.path() / "commands.json";
    SigningKey launcherKey = test::keyFor("zundel.v1", 0x31);
    SigningKey runtimeKey = test::keyFor("zundel.jvm.v1", 0x32);
    // Carries the same name as launcherKey but is a different key, so a signature made with it is
    // looked up successfully and then fails to match.
    SigningKey strangerKey = test::keyFor("zundel.v1", 0x33);
    // Digest that publishRuntime returned, taken over the uncompressed text of the tree manifest.
    // SetUp fills it in before the launcher is published.
    Sha256Digest pin;

    // Static, so the lambdas in the table can use these contents without capturing the fixture.
    static constexpr std::string_view kModules = "modules of the runtime";
    static constexpr std::string_view kJar = "the launcher's jar";

    // The runtime has to be published first, since the launcher's manifest pins the digest that
    // step yields.
    void SetUp() override {
        test::put(jdk, "bin/java", "#!/bin/sh\n", true);
        test::put(jdk, "lib/modules", kModules);
        test::put(jdk, "lib/copy-of-modules", kModules);  // one object, two paths
        test::put(jdk, "conf/empty", "");
        test::put(launcherFiles, "launcher.jar", kJar);
        test::put(launcherFiles, "lib/deps.jar", "dependencies");
        test::put(launcherFiles, "config/empty.cfg", "");
        test::writeFile(commands, R"([{"commandLine": ["-jar", "launcher.jar"]}])");
        auto published =
            publishRuntime(RuntimeOptions{jdk, "jdk-17", "linux", 17, site, {runtimeKey}, std::nullopt}, nullptr);
        // Leaves SetUp on failure, so the result below is not dereferenced when it holds an error.
        ASSERT_TRUE(published) << published.error().logText();
        pin = *published;
        publishLauncherWith({{"linux", pin}}, {launcherKey});
    }

    // Can be called again on a published site to replace the envelope with one carrying other pins
    // or signatures. A failed assertion in here returns only from this helper, so the calling test
    // is marked as failed but carries on.
    void publishLauncherWith(std::map<std::string, Sha256Digest> pins, std::vector<SigningKey> keys) {
        const Status published = publishLauncher(
            LauncherOptions{launcherFiles, "jdk-17", commands, site, std::move(keys), std::move(pins), false}, nullptr);
        ASSERT_TRUE(published) << published.error().logText();
    }

    // The order of the keys matters: the message for an unsigned envelope lists their names in
    // this order, and the last test clears the runtime's key by its index. Platforms given here
    // are checked in addition to the pinned ones.
    VerifyOptions options(std::vector<std::string> platforms = {}) const {
        return {{trustedKeyOf(launcherKey), trustedKeyOf(runtimeKey)}, std::move(platforms)};
    }

    // Keeps the faults in the order verifySite reports them, so the tests pin down that order as
    // well as the wording.
    std::vector<std::string> faultsOf(const VerifyOptions& verify) {
        auto reader = directorySite(site);
        std::vector<std::string> lines;
        for (const SiteFault& fault : verifySite(*reader, verify, nullptr).faults) lines.push_back(faultLine(fault));
        return lines;
    }
    std::vector<std::string> faults() { return faultsOf(options()); }

    void write(const std::string& relative, std::string_view bytes) { test::writeFile(site / relative, bytes); }
    std::string read(const std::string& relative) { return test::readFile(site / relative); }
};

TEST_F(siteCheck, ASoundSiteHasNoFaultAndEveryFileIsLookedAt) {
    auto reader = directorySite(site);
    const SiteReport report = verifySite(*reader, options(), nullptr);
    EXPECT_THAT(report.faults, IsEmpty());
    // Counts config/empty.cfg too, although an empty file adds nothing to the objects below.
    EXPECT_EQ(report.launcherFiles, 3u);
    EXPECT_EQ(report.runtimes, 1u);
    // Two launcher objects by path, two runtime objects by digest (bin/java and
    // the modules, once); empty files are made by clients without a request.
    EXPECT_EQ(report.objects, 4u);
    // 18 + 12 + 22 + 10 = 62 bytes; the modules count once although two paths in the runtime use
    // them.
    EXPECT_EQ(report.bytes, kJar.size() + std::string_view("dependencies").size() + kModules.size() +
                                std::string_view("#!/bin/sh\n").size());
}

// One broken publication per row, and exactly the lines it must give.
struct Breakage {
    std::string name;
    // Changes the site on disk, through the fixture's helpers or directly.
    std::function<void(siteCheck&)> breakIt;
    // A function rather than a plain list because some lines depend on the fixture, such as the
    // pin computed in SetUp. It is called after breakIt.
    std::function<std::vector<std::string>(siteCheck&)> expected;
};

TEST_F(siteCheck, EachBrokenSiteIsNamedExactly) {
    const std::vector<Breakage> cases = {
        {"a runtime object missing", [](siteCheck& t) { fs::remove(t.site / objectPath(kModules)); },
         [](siteCheck&) { return std::vector<std::string>{objectPath(kModules) + ": missing"}; }},
        {"a runtime object corrupt, same length",
         [](siteCheck& t) { t.write(objectPath(kModules), std::string(kModules.size(), 'x')); },
         [](siteCheck&) {
             // The 22 bytes of the modules were replaced by 22 others, so the length still agrees
             // with the manifest and only the digest gives the change away.
             return std::vector<std::string>{objectPath(kModules) + ": its content does not match the digest " +
                                             sha256(kModules).toHex() + " that " + kChannel + "manifest.json.gz lists"};
         }},
        {"a launcher file changed after publishing",
         [](siteCheck& t) { t.write("launcher.v1/files/launcher.jar", "a newer jar, longer than the old"); },
         [](siteCheck&) {
             // The new text is 32 bytes long against the 18 listed. A wrong length is reported
             // alone, with no second line about the digest.
             return std::vector<std::string>{"launcher.v1/files/launcher.jar: it has 32 bytes; " + kEnvelope +
                                             " lists " + std::to_string(kJar.size())};
         }},
        {"a launcher file missing", [](siteCheck& t) { fs::remove(t.site / "launcher.v1/files/lib/deps.jar"); },
         [](siteCheck&) { return std::vector<std::string>{"launcher.v1/files/lib/deps.jar: missing"}; }},
        {"a wrong pin",
         [](siteCheck& t) {
             // Signed with the proper key, so the envelope itself holds and only the pinned digest
             // disagrees with the runtime on the site.
             t.publishLauncherWith({{"linux", sha256("another tree")}}, {t.launcherKey});
         },
         [](siteCheck& t) {
             // The line is filed under the tree manifest, not the envelope, and shows the digest
             // found before the digest pinned. Publishing the launcher again leaves t.pin
             // untouched, so it is still the real one.
             return std::vector<std::string>{kChannel + "manifest.json.gz: the SHA-256 of its text is " +
                                             base64Of(t.pin) + ", but " + kEnvelope + " pins " +
                                             base64Of(sha256("another tree")) + " for linux"};
         }},
        {"version.txt disagreeing", [](siteCheck& t) { t.write(kChannel + "version.txt", "18\n"); },
         [](siteCheck&) {
             // The file holds "18" and a newline, and the message shows the number without it; a
             // later row writes "16" with no newline and is read the same way.
             return std::vector<std::string>{kChannel + "version.txt: it says 18, but the version of " + kChannel +
                                             "manifest.json.gz is 17"};
         }},
        {"version.txt not a number", [](siteCheck& t) { t.write(kChannel + "version.txt", "seventeen\n"); },
         [](siteCheck&) { return std::vector<std::string>{kChannel + "version.txt: version.txt is not a number"}; }},
        {"version.txt missing", [](siteCheck& t) { fs::remove(t.site / (kChannel + "version.txt")); },
         [](siteCheck&) { return std::vector<std::string>{kChannel + "version.txt: missing"}; }},
        {"a tampered envelope",
         [](siteCheck& t) {
             // The signed manifest re-encoded with other white space: same
             // content, other bytes, the old signature.
             Json envelope = *parseJson(t.read(kEnvelope));
             // The signature covers this decoded text, so one added space is enough to invalidate
             // it although the JSON still parses to the same values.
             const std::string text = *decodeBase64(envelope["manifest"].get<std::string>());
             envelope["manifest"] = encodeBase64(text + " ");
             t.write(kEnvelope, envelope.dump());
         },
         [](siteCheck&) {
             // A failed envelope gives just this line. No pins can be read from it and no platform
             // is named, yet the complaint that no runtime was checked is not added.
             return std::vector<std::string>{
                 kEnvelope +
                 ": no signature on the document holds up (zundel.v1: the signature does not match the document)"};
         }},
        {"an envelope under a key clients do not hold",
         [](siteCheck& t) {
             t.publishLauncherWith({{"linux", t.pin}}, {t.strangerKey});
         },
         [](siteCheck&) {
             return std::vector<std::string>{
                 kEnvelope +
                 ": no signature on the document holds up (zundel.v1: the signature does not match the document)"};
         }},
        {"an unsigned envelope",
         [](siteCheck& t) {
             Json envelope = *parseJson(t.read(kEnvelope));
             // An empty object keeps the document well formed, so what is reported is the lack of
             // a usable signature and not a parse error.
             envelope["ed25519"] = Json::object();
             t.write(kEnvelope, envelope.dump());
         },
         [](siteCheck&) {
             return std::vector<std::string>{kEnvelope +
                                             ": the signature document carries nothing for any key this build holds "
                                             "(zundel.v1, zundel.jvm.v1)"};
         }},
        {"the envelope missing", [](siteCheck& t) { fs::remove(t.site / kEnvelope); },
         [](siteCheck&) { return std::vector<std::string>{kEnvelope + ": missing"}; }},
        {"a tree manifest signature for another text",
         [](siteCheck& t) {
             // The signature is genuine and made with the right key, but over a manifest that
             // lists no files, so it cannot match the published text even though the version is 17
             // in both.
             t.write(kChannel + "manifest.sig.json",
                     *makeSignatureDocument("{\"files\":{},\"version\":17}", {t.runtimeKey}));
         },
         [](siteCheck&) {
             return std::vector<std::string>{kChannel + "manifest.sig.json: it does not sign the text of " + kChannel +
                                             "manifest.json.gz: no signature on the document holds up (zundel.jvm.v1: "
                                             "the signature does not match the document)"};
         }},
        {"a tree manifest that is not gzip",
         [](siteCheck& t) {
             // Stores the correct text without its compression. The end of the expected message is
             // zlib's own wording for a bad header.
             t.write(kChannel + "manifest.json.gz", *TreeManifest::decompress(t.read(kChannel + "manifest.json.gz")));
         },
         [](siteCheck&) {
             return std::vector<std::string>{kChannel +
                                             "manifest.json.gz: the tree manifest is not gzip: incorrect header check"};
         }},
        {"a document clients would refuse as too large",
         [](siteCheck& t) { t.write(kChannel + "version.txt", std::string(kDocumentLimit, ' ')); },
         [](siteCheck&) {
             // The limit itself is already too large: 1048576 bytes are refused, and 1048575 would
             // be the largest size allowed. The size is reported instead of the spaces not being a
             // number.
             return std::vector<std::string>{kChannel +
                                             "version.txt: it has 1048576 bytes; clients fetch documents of "
                                             "fewer than 1048576"};
         }},
        {"command lines whose templates no client can expand",
         [](siteCheck& t) {
             // Signed by other tools: the envelope is sound, its templates are not.
             Json manifest = *parseJson(*openEnvelope(t.read(kEnvelope), {trustedKeyOf(t.launcherKey)}));
             manifest["commandLines"] = Json::parse(
                 R"([{"commandLine": ["-cp", "${launcherfiles}/a.jar", "${javaHome"]},
                     {"commandLine": ["Main"], "environment": {"HOME_DIR": "${commonDir}/${home}"}}])");
             // Signed again with the launcher's key after the edit; otherwise the signature would
             // fail and the templates would not be what is reported.
             t.write(kEnvelope, *makeEnvelope(manifest.dump(), {t.launcherKey}));
         },
         [](siteCheck&) {
             // The check puts the envelope's path before the messages of templateProblems. The
             // sound ${commonDir} in HOME_DIR gives no line, while ${home} beside it does.
             const std::string known = " (known: sep, launcherFiles, commonDir, javaHome, javaExecutable)";
             return std::vector<std::string>{
                 kEnvelope + ": command line 0, argument 1: ${launcherfiles} is not a variable" + known,
                 kEnvelope + ": command line 0, argument 2: ${javaHome leaves a ${ unclosed" + known,
                 kEnvelope + ": command line 1, the value of HOME_DIR: ${home} is not a variable" + known};
         }},
        {"several faults at once, each named",
         [](siteCheck& t) {
             fs::remove(t.site / "launcher.v1/files/launcher.jar");
             fs::remove(t.site / objectPath("#!/bin/sh\n"));
             t.write(kChannel + "version.txt", "16");
         },
         [](siteCheck&) {
             // The lines follow the order of the check, not of the damage: the launcher's files,
             // then version.txt, then the runtime objects.
             return std::vector<std::string>{
                 "launcher.v1/files/launcher.jar: missing",
                 kChannel + "version.txt: it says 16, but the version of " + kChannel + "manifest.json.gz is 17",
                 objectPath("#!/bin/sh\n") + ": missing"};
         }},
    };
    for (const Breakage& breakage : cases) {
        SCOPED_TRACE(breakage.name);
        // A new copy for every row, so damage done by one row cannot reach the next.
        const test::TempDir saved;
        fs::copy(site, saved.path() / "site", fs::copy_options::recursive);
        // Shows that the site is sound before it is broken; if restoring it had failed, the test
        // would stop here instead of blaming the next row.
        ASSERT_THAT(faults(), IsEmpty());
        breakage.breakIt(*this);
        EXPECT_EQ(faults(), breakage.expected(*this));
        // The broken tree has to go first: a plain recursive copy fails on files that already
        // exist, and files added by the row would stay behind.
        fs::remove_all(site);
        fs::copy(saved.path() / "site", site, fs::copy_options::recursive);
    }
}

TEST_F(siteCheck, APlatformNamedBesideThePinsIsCheckedToo) {
    EXPECT_THAT(faultsOf(options({"linux"})), IsEmpty());
    const std::string channel = "jvm.v1/jdk-17/windows/";
    // Nothing was published for windows, so all three documents of its channel are named one by
    // one. The pinned linux runtime is sound and adds no line.
    EXPECT_THAT(faultsOf(options({"windows"})),
                ElementsAre(channel + "manifest.json.gz: missing", channel + "manifest.sig.json: missing",
                            channel + "version.txt: missing"));
}

TEST_F(siteCheck, ALauncherWithoutPinsNeedsAPlatformNamed) {
    // Replaces only the launcher's side; the linux runtime from SetUp is still on the site, which
    // the last check of this test relies on.
    publishLauncherWith({}, {launcherKey});
    EXPECT_THAT(faults(), ElementsAre(kEnvelope + ": it pins no runtime and no platform was named, so no runtime was "
                                                  "checked"));
    // Naming a platform is enough to lift the complaint: the runtime is then checked without a pin
    // to compare it with.
    EXPECT_THAT(faultsOf(options({"linux"})), IsEmpty());
}

TEST_F(siteCheck, DocumentsSignedUnderEitherKeyPassAsClientsAcceptThem) {
    // The runtime's key signs the envelope: clients try both keys on every document.
    publishLauncherWith({{"linux", pin}}, {SigningKey{"zundel.jvm.v1", runtimeKey.seed, runtimeKey.publicKey}});
    EXPECT_THAT(faults(), IsEmpty());
    // Without the runtime's key, neither the envelope nor the tree manifest holds.
    VerifyOptions launcherOnly = options();
    // Index 1 is the runtime's key, as options() orders them. The entry keeps its name but loses
    // its public key, so the envelope's signature finds nothing to match.
    launcherOnly.keys[1].publicKey.reset();
    // Only the envelope is named: the pin that leads to the linux runtime lies inside it, and no
    // platform is given separately.
    EXPECT_THAT(
        faultsOf(launcherOnly),
        ElementsAre(kEnvelope + ": no signature on the document holds up (zundel.jvm.v1: the signature does not "
                                "match the document)"));
}

}  // namespace
}  // namespace zundel::publish
