/*
 * Runs the publishing commands inside the test process through runCommandLine and checks their
 * status, stdout and stderr. The fixture lays out a tiny Java home, a launcher directory and two
 * key files, the keys made by keygen itself, so a broken keygen fails every test here. Where both
 * halves are published, the runtime goes first, because the pin it prints is an argument of the
 * launcher command. Results are read back with the channel code: decompress, verifyDocument and
 * fromEnvelope. The last test starts the real program through a shell instead.
 */
#include "publish/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "channel/signed_document.h"
#include "channel/tree_manifest.h"
#include "formats/base64.h"
#include "formats/json_access.h"
#include "publish/key_file.h"
#include "publish/publish.h"
#include "publish/publish_fixtures.h"
#include "support/test_support.h"

namespace zundel::publish {
namespace {

// The two streams are kept apart because the tests also check which one a text went to and that
// the other stayed empty.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// The arguments leave out the program's name, so an empty list stands for a bare call.
Outcome run(std::vector<std::string> arguments) {
    std::ostringstream out, err;
    const int status = runCommandLine(arguments, out, err);
    return {status, out.str(), err.str()};
}

// A newline at the end of the text adds no empty last line, so back() is the last line printed.
// Empty text gives an empty vector, on which front() and back() must not be called.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Members are initialised in the order they are declared, so dir has to stay first: the paths
// below are built from it.
class publishCli : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path launcherKey = dir.path() / "launcher.pem";
    fs::path runtimeKey = dir.path() / "runtime.pem";
    std::string launcherHex, runtimeHex;
    fs::path jdk = dir.path() / "jdk";
    fs::path files = dir.path() / "files";
    fs::path commands = dir.path() / "commands.json";
    // SetUp does not create this directory, which lets the usage test show that a wrong command
    // line wrote nothing.
    fs::path out = dir.path() / "dist";

    void SetUp() override {
        Outcome made = run({"keygen", "--out", launcherKey.string()});
        ASSERT_EQ(made.status, kExitSuccess) << made.err;
        // An Ed25519 public key has 32 bytes, hence 64 hexadecimal digits; anything keygen prints
        // after them is cut off. The status is asserted first because substr would otherwise work
        // on the output of a failed run.
        launcherHex = made.out.substr(0, 64);
        made = run({"keygen", "--out", runtimeKey.string()});
        ASSERT_EQ(made.status, kExitSuccess) << made.err;
        runtimeHex = made.out.substr(0, 64);
        // A linux runtime without bin/java is refused, so this stub is what makes the home
        // publishable.
        test::put(jdk, "bin/java", "java", true);
        test::put(jdk, "lib/modules", "modules");
        test::put(files, "launcher.jar", "jar");
        test::writeFile(commands, R"([{"commandLine": ["-jar", "launcher.jar"]}])");
    }

    // The order matters to NamedKeysSignUnderTheirNames, which replaces the key path (last) and
    // the output directory (third from the end) by position. The paths are read when this is
    // called, so a later change of out does not reach a list already built.
    std::vector<std::string> runtimeArguments() const {
        return {"runtime", "--java-home", jdk.string(), "--jvm", "jdk-17", "--platform", "linux",
                "--version", "17", "--out", out.string(), "--key", runtimeKey.string()};
    }
    std::vector<std::string> launcherArguments() const {
        return {"launcher", "--files", files.string(), "--jvm", "jdk-17", "--command-lines", commands.string(),
                "--out", out.string(), "--key", launcherKey.string()};
    }
    // Works on a copy and appends. Giving an option again therefore adds a second occurrence and
    // does not replace the first: a second --version is a usage error, while --key may be repeated
    // under another name.
    static std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more) {
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    // Trust is a pair of name and key, so a test can combine the right key with the wrong name and
    // expect a refusal.
    TrustedKey trusted(const std::string& name, const std::string& hex) const {
        return TrustedKey{name, parsePublicKeyHex(hex)};
    }
};

TEST_F(publishCli, KeygenPrintsThePublicKeyAndWritesAPrivateFile) {
    EXPECT_THAT(launcherHex, MatchesRegex("[0-9a-f]{64}"));
    EXPECT_NE(launcherHex, runtimeHex);
    struct stat info {};
    ASSERT_EQ(::stat(launcherKey.c_str(), &info), 0);
    // The mask drops the file type but keeps setuid, setgid and sticky along with the permissions,
    // so the mode must be exactly read and write for the owner.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const Outcome shown = run({"pubkey", "--key", launcherKey.string()});
    EXPECT_EQ(shown.status, kExitSuccess);
    EXPECT_EQ(shown.out, launcherHex + "\n");

    // Status and message alone would not show that the old key survived, so the file's bytes are
    // compared before and after the refused keygen.
    const std::string before = test::readFile(launcherKey);
    const Outcome again = run({"keygen", "--out", launcherKey.string()});
    EXPECT_EQ(again.status, kExitFailed);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "zundel-publish: " + launcherKey.string() + " exists already (a key file is never overwritten)\n");
    EXPECT_EQ(test::readFile(launcherKey), before);
}

TEST_F(publishCli, RuntimePrintsThePinAsItsLastLineAndLauncherTakesIt) {
    const Outcome runtime = run(runtimeArguments());
    ASSERT_EQ(runtime.status, kExitSuccess) << runtime.err;
    const auto lines = linesOf(runtime.out);
    ASSERT_FALSE(lines.empty());
    const std::string pin = lines.back();
    // linesOf gives the same result with or without a final newline, so that is checked on the raw
    // text.
    EXPECT_EQ(runtime.out.back(), '\n');

    // The pin is the SHA-256 of the decompressed tree manifest, in base64.
    const fs::path channel = out / "jvm.v1/jdk-17/linux";
    // The signature covers the decompressed text as well, so neither it nor the pin depends on how
    // the manifest was compressed.
    const std::string text = *TreeManifest::decompress(test::readFile(channel / "manifest.json.gz"));
    const Sha256Digest digest = sha256(text);
    // The 32 raw bytes are encoded, not their hexadecimal spelling, which makes a pin 44
    // characters long.
    EXPECT_EQ(pin, encodeBase64(std::string(digest.bytes().begin(), digest.bytes().end())));
    // Signed under the runtime's key name by default, with the key of that file.
    EXPECT_TRUE(verifyDocument(text, test::readFile(channel / "manifest.sig.json"), {trusted("zundel.jvm.v1", runtimeHex)}));
    // The same key under the other name must fail; otherwise a signature made for one purpose
    // would count for the other.
    EXPECT_FALSE(verifyDocument(text, test::readFile(channel / "manifest.sig.json"), {trusted("zundel.v1", runtimeHex)}));

    // The printed line is passed on unchanged, so this also proves that the output of one command
    // is valid input for the other.
    const Outcome launcher = run(with(launcherArguments(), {"--pin", "linux=" + pin, "--no-version-check"}));
    ASSERT_EQ(launcher.status, kExitSuccess) << launcher.err;
    EXPECT_EQ(launcher.out, "");
    EXPECT_THAT(launcher.err, Not(HasSubstr("warning")));
    auto manifest = ChannelManifest::fromEnvelope(test::readFile(out / "launcher.v1/manifest.json"),
                                                  {trusted("zundel.v1", launcherHex)});
    ASSERT_TRUE(manifest) << manifest.error().logText();
    // Closes the circle: the base64 pin from the command line has become the digest computed above
    // from the published manifest.
    EXPECT_EQ(manifest->jvmManifestHash.at("linux"), digest);
    EXPECT_TRUE(manifest->jvmNoVersionCheck);
}

TEST_F(publishCli, ReleasePublishesEachRuntimeThenTheLauncherPinningThemThenVerifies) {
    const fs::path windowsJdk = dir.path() / "jdk-windows";
    // This home has no bin/java and must still be accepted, as what a runtime has to contain
    // depends on its platform word.
    test::put(windowsJdk, "bin/javaw.exe", "javaw", true);
    // No --pin appears here: release has to work out the pins from the runtimes it has just
    // published. Each half has its own key option, since the two are signed under different names.
    const std::vector<std::string> release{
        "release", "--jvm", "jdk-17", "--version", "17", "--runtime", "linux=" + jdk.string(),
        "--runtime", "windows=" + windowsJdk.string(), "--files", files.string(), "--command-lines",
        commands.string(), "--out", out.string(), "--runtime-key", runtimeKey.string(), "--launcher-key",
        launcherKey.string()};
    const Outcome published = run(release);
    ASSERT_EQ(published.status, kExitSuccess) << published.err;
    EXPECT_THAT(published.out, MatchesRegex(".*: no faults; 1 launcher files, 2 runtimes, .* checked\n"));

    // The envelope pins exactly the runtimes published, each by its manifest.
    auto manifest = ChannelManifest::fromEnvelope(test::readFile(out / "launcher.v1/manifest.json"),
                                                  {trusted("zundel.v1", launcherHex)});
    ASSERT_TRUE(manifest) << manifest.error().logText();
    // The loop below looks up just the two expected platforms, so the size is what would reveal a
    // pin for a third.
    ASSERT_EQ(manifest->jvmManifestHash.size(), 2u);
    for (const std::string platform : {"linux", "windows"}) {
        SCOPED_TRACE(platform);
        const std::string text =
            *TreeManifest::decompress(test::readFile(out / "jvm.v1/jdk-17" / platform / "manifest.json.gz"));
        EXPECT_EQ(manifest->jvmManifestHash.at(platform), sha256(text));
    }

    // A launcher that cannot be published leaves the site as clients knew it:
    // the runtimes are there, the envelope is the earlier one.
    const std::string envelope = test::readFile(out / "launcher.v1/manifest.json");
    // The unknown variable spoils the launcher half alone. The runtimes come before it, and the
    // words "publishing the launcher" in the error show how far the run got.
    test::writeFile(commands, R"([{"commandLine": ["-cp", "${launcherfiles}/launcher.jar"]}])");
    const Outcome refused = run(with(release, {}));
    EXPECT_EQ(refused.status, kExitFailed);
    EXPECT_THAT(refused.err, HasSubstr("zundel-publish: publishing the launcher: "));
    EXPECT_THAT(refused.err, HasSubstr("${launcherfiles} is not a variable"));
    EXPECT_EQ(test::readFile(out / "launcher.v1/manifest.json"), envelope);

    // Both cases are appended to a list that already holds valid linux and windows runtimes. The
    // second one is well formed by itself and fails as a repetition; the first has no "=" to split
    // at.
    const std::vector<std::pair<std::vector<std::string>, std::string>> usage{
        {{"--runtime", "linux"}, "--runtime takes PLATFORM=JAVA_HOME, not linux"},
        {{"--runtime", "linux=" + jdk.string()}, "--runtime gives linux more than once"},
    };
    for (const auto& [more, message] : usage) {
        SCOPED_TRACE(message);
        const Outcome wrong = run(with(release, more));
        EXPECT_EQ(wrong.status, kExitUsage);
        EXPECT_THAT(wrong.err, StartsWith("zundel-publish: " + message + "\n"));
    }
}

TEST_F(publishCli, NamedKeysSignUnderTheirNames) {
    // The base list gives its key as a bare path, which signs under the default zundel.jvm.v1; the
    // added one carries a name before the "=". The manifest thus gets two signatures, and each
    // check below trusts a single key, so one cannot cover for the other.
    const Outcome runtime = run(with(runtimeArguments(), {"--key", "zundel.v1=" + launcherKey.string()}));
    ASSERT_EQ(runtime.status, kExitSuccess) << runtime.err;
    const fs::path channel = out / "jvm.v1/jdk-17/linux";
    const std::string text = *TreeManifest::decompress(test::readFile(channel / "manifest.json.gz"));
    const std::string signatures = test::readFile(channel / "manifest.sig.json");
    EXPECT_TRUE(verifyDocument(text, signatures, {trusted("zundel.jvm.v1", runtimeHex)}));
    EXPECT_TRUE(verifyDocument(text, signatures, {trusted("zundel.v1", launcherHex)}));

    // A file whose name holds "=" is reached with a path: what stands before
    // the "=" is then no key name.
    fs::copy_file(runtimeKey, dir.path() / "a=b.pem");
    std::vector<std::string> arguments = runtimeArguments();
    // With its directory in front, the text before the "=" contains slashes, so the whole argument
    // must be taken as a file and the signature must appear under the default name.
    arguments.back() = (dir.path() / "a=b.pem").string();
    out = dir.path() / "dist2";
    // The list was built while out still named dist, so its --out value is replaced here too. A
    // fresh directory makes sure that the files checked below come from this run.
    arguments[arguments.size() - 3] = out.string();
    const Outcome odd = run(arguments);
    ASSERT_EQ(odd.status, kExitSuccess) << odd.err;
    const fs::path oddChannel = out / "jvm.v1/jdk-17/linux";
    EXPECT_TRUE(verifyDocument(*TreeManifest::decompress(test::readFile(oddChannel / "manifest.json.gz")),
                               test::readFile(oddChannel / "manifest.sig.json"), {trusted("zundel.jvm.v1", runtimeHex)}));
}

TEST_F(publishCli, ErrorsGoToStderrAsOneChain) {
    // With the program gone from the home the command must fail without printing anything on
    // stdout, so a script reading the last line cannot pick up a pin.
    fs::remove(jdk / "bin/java");
    const Outcome runtime = run(runtimeArguments());
    EXPECT_EQ(runtime.status, kExitFailed);
    EXPECT_EQ(runtime.out, "");
    EXPECT_THAT(runtime.err, HasSubstr("zundel-publish: the runtime has no bin/java, which the program starts\n"));

    const Outcome missingKey = run({"pubkey", "--key", (dir.path() / "none.pem").string()});
    EXPECT_EQ(missingKey.status, kExitFailed);
    // Just the start of the chain is compared; the cause that follows the last colon is left open.
    EXPECT_THAT(missingKey.err, StartsWith("zundel-publish: reading the key " + (dir.path() / "none.pem").string() + ": "));
}

TEST_F(publishCli, WrongCommandLinesAreUsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        // Matched as a part of stderr, because a hint such as "Try 'zundel-publish runtime
        // --help'." may follow the message.
        const char* expected;
    };
    // Cases built from the fixture's lists are complete apart from the added fault; the others use
    // stand-alone words such as "j" and "o", as a usage error must be reported without those files
    // existing. Some values sit on an edge: 9007199254740993 is 2^53 + 1, the first whole number a
    // double cannot hold. "AAAA" decodes to 3 bytes, 43 letters lack their padding, and 43 letters
    // with "=" are a valid pin of 32 bytes, so that case fails purely for giving linux twice.
    const std::vector<Case> cases = {
        {{}, "Usage: zundel-publish <command>"},
        {{"publish"}, "unknown command publish"},
        {{"keygen"}, "--out is missing"},
        {{"keygen", "--out"}, "--out needs a value"},
        {{"keygen", "--out", "a", "--out", "b"}, "--out is given more than once"},
        {{"keygen", "--force", "--out", "a"}, "unknown option --force"},
        {{"pubkey", "key.pem"}, "unexpected argument key.pem"},
        {with(runtimeArguments(), {"--version", "18"}), "--version is given more than once"},
        {{"runtime", "--java-home", "j", "--jvm", "x", "--platform", "linux", "--version", "17.5", "--out", "o",
          "--key", "k"}, "--version takes a whole number, not 17.5"},
        {{"runtime", "--java-home", "j", "--jvm", "x", "--platform", "linux", "--version", "9007199254740993",
          "--out", "o", "--key", "k"}, "beyond 2^53"},
        {{"runtime", "--java-home", "j", "--jvm", "../x", "--platform", "linux", "--version", "1", "--out", "o",
          "--key", "k"}, "the runtime identifier ../x will not do"},
        {{"runtime", "--java-home", "j", "--jvm", "x", "--platform", "linux/x64", "--version", "1", "--out", "o",
          "--key", "k"}, "the platform word linux/x64 will not do"},
        {{"runtime", "--java-home", "j", "--jvm", "x", "--platform", "linux", "--version", "1", "--out", "o"},
         "--key is missing"},
        {{"runtime", "--java-home", "j", "--jvm", "x", "--platform", "linux", "--version", "1", "--out", "o",
          "--key", "other=k"}, "no key signs under zundel.v1 or zundel.jvm.v1"},
        {{"runtime", "--java-home", "j", "--jvm", "x", "--platform", "linux", "--version", "1", "--out", "o",
          "--key", "k1", "--key", "k2"}, "two keys sign under the name zundel.jvm.v1"},
        {{"runtime", "--java-home", "j", "--jvm", "x", "--platform", "linux", "--version", "1", "--out", "o",
          "--key", "=k"}, "gives no key name"},
        {{"runtime", "--java-home", "j", "--jvm", "x", "--platform", "linux", "--version", "1", "--out", "o",
          "--key", "zundel.v1="}, "gives no file"},
        {with(launcherArguments(), {"--pin", "linux"}), "--pin takes PLATFORM=BASE64"},
        {with(launcherArguments(), {"--pin", "linux=AAAA"}), "not the base64 of 32 bytes"},
        {with(launcherArguments(), {"--pin", "linux=" + std::string(43, 'A')}), "not the base64 of 32 bytes"},
        {with(launcherArguments(), {"--pin", "linux=" + std::string(43, 'A') + "=", "--pin",
                                    "linux=" + std::string(43, 'A') + "="}), "--pin gives linux more than once"},
        {with(launcherArguments(), {"--no-version-check=yes"}), "--no-version-check takes no value"},
        {with(launcherArguments(), {"--extra-signature", "x"}), "unknown option --extra-signature"},
        {{"verify", "--key-launcher", std::string(64, 'a')}, "give --site, --url or both"},
        {{"verify", "--site", "s"}, "give the public keys clients hold: --key-launcher, --key-runtime or both"},
        {{"verify", "--site", "s", "--key-launcher", "abc"}, "--key-launcher takes 64 hexadecimal digits, not abc"},
        // The identity point: a key of small order, under which anything verifies.
        {{"verify", "--site", "s", "--key-runtime", "01" + std::string(62, '0')},
         "is not a usable Ed25519 public key"},
        {{"verify", "--url", "http://localhost/", "--key-launcher", launcherHex},
         "--url takes an https:// URL, not http://localhost/"},
        {{"verify", "--site", "s", "--key-launcher", launcherHex, "--platform", "a/b"},
         "the platform word a/b will not do"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.status, kExitUsage);
        // This holds for the bare call as well: its usage text was not asked for, so it belongs on
        // stderr.
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr(c.expected));
    }
    // Two keygen cases name the file "a", relative to the working directory. Its absence shows
    // that the whole command line is judged before anything is written; a leftover file of that
    // name would also fail this check.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists("a"));
}

TEST_F(publishCli, HelpGoesToStdout) {
    // Help takes precedence over missing options: "keygen --help" has no --out, which would
    // otherwise be a usage error.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"keygen", "--help"}, {"pubkey", "--help"},
                                               {"runtime", "--help"}, {"launcher", "-h"}, {"verify", "--help"}}) {
        const Outcome result = run(arguments);
        EXPECT_EQ(result.status, kExitSuccess);
        EXPECT_THAT(result.out, StartsWith("Usage: zundel-publish"));
        EXPECT_EQ(result.err, "");
    }
    // Each command's help names all of its options.
    const std::string runtimeHelp = run({"runtime", "--help"}).out;
    // An option added to a command has to be added to its list here as well, or its absence from
    // the help goes unnoticed.
    for (const char* option : {"--java-home", "--jvm", "--platform", "--version", "--out", "--key", "--extra-signature"}) {
        EXPECT_THAT(runtimeHelp, HasSubstr(option));
    }
    const std::string launcherHelp = run({"launcher", "--help"}).out;
    for (const char* option : {"--files", "--jvm", "--command-lines", "--out", "--key", "--pin", "--no-version-check"}) {
        EXPECT_THAT(launcherHelp, HasSubstr(option));
    }
    const std::string verifyHelp = run({"verify", "--help"}).out;
    for (const char* option : {"--site", "--url", "--key-launcher", "--key-runtime", "--platform", "--roots"}) {
        EXPECT_THAT(verifyHelp, HasSubstr(option));
    }
}

TEST_F(publishCli, VerifyPassesASoundSiteAndNamesEachFaultOfABrokenOne) {
    const Outcome runtime = run(runtimeArguments());
    ASSERT_EQ(runtime.status, kExitSuccess) << runtime.err;
    // The last line of the runtime's output is its pin; it ties the launcher's envelope to the
    // runtime published just before.
    const Outcome launcher = run(with(launcherArguments(), {"--pin", "linux=" + linesOf(runtime.out).back()}));
    ASSERT_EQ(launcher.status, kExitSuccess) << launcher.err;
    const std::vector<std::string> verify = {"verify", "--site", out.string(), "--key-launcher", launcherHex,
                                             "--key-runtime", runtimeHex};

    const Outcome sound = run(verify);
    EXPECT_EQ(sound.status, kExitSuccess) << sound.out;
    // The counts are compared too, so that a run which skipped its checks could not pass by
    // reporting no faults.
    EXPECT_EQ(sound.out, out.string() + ": no faults; 1 launcher files, 1 runtimes, 3 objects (0 MB) checked\n");
    // Under one key alone the launcher's envelope (signed under zundel.v1) does not hold.
    const Outcome runtimeKeyOnly = run({"verify", "--site", out.string(), "--key-runtime", runtimeHex});
    EXPECT_EQ(runtimeKeyOnly.status, kExitFailed);
    EXPECT_EQ(linesOf(runtimeKeyOnly.out).front(),
              "launcher.v1/manifest.json: no signature on the document holds up (zundel.v1: the signature does not "
              "match the document)");

    // Runtime files are stored under the SHA-256 of their content, in a directory named by its
    // first two digits. The path can therefore be computed from the text "modules" that SetUp
    // wrote.
    const std::string modules = sha256("modules").toHex();
    const std::string object = "jvm.v1/jdk-17/linux/files/" + modules.substr(0, 2) + "/" + modules;
    fs::remove(out / object);
    // "JAR" is as long as "jar", so the size gives nothing away and the digest has to find the
    // change.
    test::writeFile(out / "launcher.v1/files/launcher.jar", "JAR");
    const Outcome broken = run(verify);
    EXPECT_EQ(broken.status, kExitFailed);
    // The full list is compared, so its order counts: the launcher's fault, the runtime's, then
    // the summary. It also shows that verify carries on after the first fault, and that the totals
    // stay those of the sound site.
    EXPECT_EQ(linesOf(broken.out),
              (std::vector<std::string>{
                  "launcher.v1/files/launcher.jar: its content does not match the digest " + sha256("jar").toHex() +
                      " that launcher.v1/manifest.json lists",
                  object + ": missing",
                  out.string() + ": 2 faults; 1 launcher files, 1 runtimes, 3 objects (0 MB) checked"}));
}

// The program itself: exit statuses and streams as a script sees them.
int runProgram(const std::string& arguments, const fs::path& out, const fs::path& err) {
    // The arguments are pasted in as shell text, so callers put their own quotes round paths. No
    // path may contain a single quote, which would end the quoting early.
    const std::string command = std::string("'") + ZUNDEL_PUBLISH_PROGRAM + "' " + arguments + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    // system() returns a wait status and not the exit code; on Linux an exit with 2 arrives as
    // 512. If the shell did not end normally the result is -1, which matches none of the expected
    // values.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(publishCli, TheProgramsExitStatuses) {
    // These hide the fixture's out, which is the publishing directory. The shell empties both
    // files at each start, so what is read back belongs to the latest run.
    const fs::path out = dir.path() / "stdout", err = dir.path() / "stderr";
    // Plain numbers are used here and not the kExit constants: scripts depend on the values 0, 1
    // and 2, so changing a constant must fail this test.
    EXPECT_EQ(runProgram("--help", out, err), 0);
    EXPECT_THAT(test::readFile(out), StartsWith("Usage: zundel-publish"));
    // A bare call prints usage like --help does, but on stderr and with the status of a usage
    // error.
    EXPECT_EQ(runProgram("", out, err), 2);
    EXPECT_THAT(test::readFile(err), StartsWith("Usage: zundel-publish"));
    EXPECT_EQ(runProgram("runtime --jvm", out, err), 2);
    EXPECT_EQ(test::readFile(err), "zundel-publish: --jvm needs a value\nTry 'zundel-publish runtime --help'.\n");
    EXPECT_EQ(runProgram("pubkey --key '" + (dir.path() / "none").string() + "'", out, err), 1);
    EXPECT_EQ(test::readFile(out), "");
    EXPECT_THAT(test::readFile(err), StartsWith("zundel-publish: reading the key "));
    EXPECT_EQ(runProgram("pubkey --key '" + runtimeKey.string() + "'", out, err), 0);
    EXPECT_EQ(test::readFile(out), runtimeHex + "\n");
    // A site with faults: status 1, the faults on stdout.
    EXPECT_EQ(runProgram("verify --site '" + (dir.path() / "none").string() + "' --key-launcher " + launcherHex, out, err), 1);
    // The faults are the result verify was asked for, so they go to stdout even though the status
    // is 1. A site directory that does not exist is reported the same way, as a missing manifest.
    EXPECT_THAT(test::readFile(out), StartsWith("launcher.v1/manifest.json: missing\n"));
}

}  // namespace
}  // namespace zundel::publish
