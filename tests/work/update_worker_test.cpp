/*
 * Drives the update worker through whole runs against a test server and checks what each leaves
 * behind: files in the profile, lines on the board, recorded starts, requests and log text. A test
 * first publishes a runtime tree, whose manifest text can then be handed to the launcher document
 * as its pin, so the runtime has to be published before the document that pins it. A run works in
 * the test's own profile and returns the board's snapshot once the worker is done. Profile, board
 * and list of starts live as long as the test, so later runs build on earlier ones, and checks on
 * a later run compare against counts or snapshots taken before it.
 */
#include "work/update_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/build_settings.h"
#include "board/status_lines.h"
#include "channel/signing.h"
#include "channel/tree_manifest.h"
#include "digest/sha256.h"
#include "platform/text.h"
#include "support/recording_board.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"
#include "work/worker_server_fixture.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A distribution published into the test server's file tree for this test,
// and the worker run with the built-in timeouts in one profile, which every
// run of the test shares.
class UpdateWorkerTest : public ::testing::Test, public test::WorkerServerFixture {
protected:
    UpdateWorkerTest() : WorkerServerFixture(std::nullopt) {}

    // Declaration order matters from here on: the profile and the common path are both initialised
    // from home.path(), and members are destroyed in reverse, so the profile is given up before
    // the directory it points to.
    test::TempDir home;
    test::ScopedProfile profile{home.path()};
    fs::path common = home.path() / ".tolvar/common";

    // The settings of a run that finds no server.
    WorkerSettings offline() {
        WorkerSettings s = settings();
        // Only the base URL differs from settings(), so an offline run works with the same keys
        // and the same profile as the runs before it. The URL also turns up in the failure text,
        // which the tests below match.
        s.baseUrl = "https://localhost:1/";
        return s;
    }

    fs::path runtimeChannel() const { return published / kRuntimeChannel; }

    // The runtime tree: a Java program and a library, tree manifest, signature, version.
    std::string publishRuntime(std::int64_t version, const std::string& library) {
        // The returned text is the tree manifest itself. Passed to publishLauncher it pins this
        // tree; passing std::nullopt there leaves the document without a pin.
        const std::string text = publishRuntimeTree({{kJavaPath, "java program"}, {"lib/modules", library}}, version);
        put(kRuntimeChannel / "version.txt", std::to_string(version) + "\n");
        return text;
    }

    // A runtime tree whose "files" member lists `files` in this order, names
    // as they are (a name given twice is written twice); the Java program is
    // added first.
    std::string publishRuntimeList(std::int64_t version, const Listing& files) {
        // The JSON is put together by hand because a nlohmann object holds a key once and would
        // lose a repeated name. Only the name goes through the library, whose dump() escapes
        // backslashes and NUL bytes. An entry {"lib/modules", "first"} becomes "lib/modules":
        // {"s": 5, "h": "<sha256 of first>"}, with the size in bytes.
        std::string text = "{\"version\": " + std::to_string(version) + ", \"files\": {";
        // The Java program goes in front so that the list describes a runtime that can be started;
        // a test passes just the entries it is about.
        Listing all = {{kJavaPath, "java program"}};
        all.insert(all.end(), files.begin(), files.end());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto& [path, content] = all[i];
            text += (i ? ", " : "") + nlohmann::json(path).dump() + ": {\"s\": " + std::to_string(content.size()) +
                    ", \"h\": \"" + sha256(content).toHex() + "\"}";
        }
        text += "}}";
        putRuntime(text, all);
        put(kRuntimeChannel / "version.txt", std::to_string(version) + "\n");
        return text;
    }

    // Everything in the profile but the log, which failures append to.
    std::map<std::string, std::string> profileSnapshot(std::vector<fs::path> skipped = {}) const {
        // Skipped paths are relative to the home directory, as the callers build them. The list is
        // taken by value, so adding the log leaves the caller's list alone.
        skipped.push_back(fs::path(".tolvar") / "common" / "zundel.log");
        return test::snapshotOf(home.path(), skipped);
    }

    // One board serves the whole test and its lines pile up over the runs. A test that cares about
    // a later run notes lines().size() first and looks only at what follows.
    test::RecordingBoard board;
    StatusSnapshot run(const WorkerSettings& with) {
        // The worker runs on the calling thread, so the snapshot is taken after it has returned
        // and holds the final outcome. No prefetched document is passed, which leaves the run to
        // fetch the channel document itself.
        UpdateWorker::run({"--arg", "value"}, board.board(), with);
        return board.board().snapshot();
    }
    StatusSnapshot run() { return run(settings()); }

    fs::path runtimeDirectory() const { return common / "jvm" / kJvm; }
    // A running total for this test's tag, setup runs included. Tests take it before a run and
    // check the difference.
    std::uint64_t requests() const { return server.counts(tag).requests; }
    // A log that does not exist reads as an empty string, so comparing with "" covers both no log
    // and an empty one. The error code keeps a failing existence check from throwing.
    std::string logText() const {
        std::error_code ignored;
        return fs::exists(common / "zundel.log", ignored) ? test::readFile(common / "zundel.log") : std::string();
    }
    // Meant for messages as well as checks: a missing outcome and a successful one both give the
    // placeholder text, so it can be streamed into an assertion that failed because there was no
    // outcome.
    static std::string failureOf(const StatusSnapshot& snapshot) {
        if (!snapshot.outcome || !snapshot.outcome->failure()) return "(no failure)";
        return snapshot.outcome->failure()->details;
    }
};


// Starts from an empty profile, so everything found afterwards was put there by this one run. The
// tree manifest and signature stored beside the runtime are what later starts check, as the tests
// further down show by damaging or removing them.
TEST_F(UpdateWorkerTest, FirstRunInstallsEverythingAndStartsTheLauncher) {
    const std::string tree = publishRuntime(7, "modules v7");
    const std::string envelope = publishLauncher({{"client.jar", "jar"}, {"lib/util.jar", "util"}}, tree);
    const auto result = run();
    ASSERT_TRUE(result.outcome && result.outcome->succeeded()) << failureOf(result);

    EXPECT_EQ(test::readFile(common / "files" / "client.jar"), "jar");
    EXPECT_EQ(test::readFile(common / "files" / "lib" / "util.jar"), "util");
    EXPECT_TRUE(test::readFile(common / "manifest.json") == envelope);
    EXPECT_EQ(test::readFile(runtimeDirectory() / "lib" / "modules"), "modules v7");
    EXPECT_TRUE(fs::exists(runtimeDirectory() / "manifest.json.gz"));
    EXPECT_TRUE(fs::exists(runtimeDirectory() / "manifest.sig.json"));
    EXPECT_FALSE(fs::exists(runtimeDirectory() / "manifest.json.sig"));  // not published, not stored

    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].java, runtimeDirectory() / platform::pathFromUtf8(kJavaPath));
    EXPECT_EQ(started[0].files, common / "files");
    EXPECT_EQ(started[0].arguments, (std::vector<std::string>{"--arg", "value"}));
    ASSERT_EQ(started[0].commands.size(), 1u);
    // The placeholder is still unexpanded in the recorded command; the directory it stands for is
    // handed over separately, as the start's files path checked above.
    EXPECT_EQ(started[0].commands[0].arguments[1], "${launcherFiles}/client.jar");

    const auto lines = board.lines();
    EXPECT_EQ(lines.front(), "Проверяем обновления");
    EXPECT_THAT(lines, Contains("Загружается лаунчер"));
    EXPECT_THAT(lines, Contains("Проверяем виртуальную машину Java"));
    EXPECT_THAT(lines, Contains("Загружается виртуальная машина Java"));
    EXPECT_THAT(lines, Not(Contains("Сервер обновлений недоступен, запускаемся на том, что есть")));
    EXPECT_EQ(result.statusLine, "Запускаем лаунчер");
    EXPECT_EQ(logText(), "");
}

TEST_F(UpdateWorkerTest, PinnedAndCurrentRuntimeCostsOneDocumentFetch) {
    const std::string tree = publishRuntime(7, "modules v7");
    publishLauncher({{"client.jar", "jar"}}, tree);
    ASSERT_TRUE(run().outcome->succeeded());
    // Taken after the installing run, so the difference counts the second run alone. The pin is
    // the text of the very tree just installed, which leaves nothing to ask of the runtime
    // channel.
    const auto before = requests();
    const auto result = run();
    ASSERT_TRUE(result.outcome->succeeded()) << failureOf(result);
    EXPECT_EQ(requests() - before, 1u);  // the launcher channel's envelope, nothing else
    EXPECT_EQ(started.size(), 2u);
}

TEST_F(UpdateWorkerTest, WithoutPinTheTreeManifestIsFetchedButAnIdenticalOneChangesNothing) {
    publishRuntime(7, "modules v7");
    publishLauncher({{"client.jar", "jar"}}, std::nullopt);
    ASSERT_TRUE(run().outcome->succeeded());
    test::writeFile(runtimeDirectory() / "lib" / "marker", "left alone");  // a sync would prune it
    // The board still holds the first run's lines, among them its runtime download. Cutting at
    // this size keeps those from failing the check on the second run.
    const std::size_t firstRun = board.lines().size();
    const auto result = run();
    ASSERT_TRUE(result.outcome->succeeded()) << failureOf(result);
    EXPECT_TRUE(fs::exists(runtimeDirectory() / "lib" / "marker"));
    const auto lines = board.lines();
    EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(firstRun), lines.end()),
                Not(Contains("Загружается виртуальная машина Java")));
}

TEST_F(UpdateWorkerTest, NoVersionCheckUsesAVerifiedInstalledRuntimeWithoutAsking) {
    publishRuntime(7, "modules v7");
    publishLauncher({{"client.jar", "jar"}}, std::nullopt, /*noVersionCheck=*/true);
    ASSERT_TRUE(run().outcome->succeeded());
    // Success of the next run would prove little by itself, since a failed runtime download falls
    // back to the installed one. The request count settles it: a single request is the launcher
    // document, so the runtime channel was not tried at all.
    fs::remove_all(runtimeChannel());  // the server no longer has the runtime
    const auto before = requests();
    ASSERT_TRUE(run().outcome->succeeded());
    EXPECT_EQ(requests() - before, 1u);
}

TEST_F(UpdateWorkerTest, NoVersionCheckStillRequiresTheStoredSignature) {
    publishRuntime(7, "modules v7");
    publishLauncher({{"client.jar", "jar"}}, std::nullopt, true);
    ASSERT_TRUE(run().outcome->succeeded());
    // Still well-formed JSON, but with no signature listed in it. The runtime's files and tree
    // manifest are untouched, so the signature alone decides whether the local check passes.
    test::writeFile(runtimeDirectory() / "manifest.sig.json", R"({"ed25519": {}})");
    const auto before = requests();
    ASSERT_TRUE(run().outcome->succeeded());
    EXPECT_GT(requests() - before, 1u);  // the local check failed, so the tree manifest was fetched again
}

TEST_F(UpdateWorkerTest, ADifferentPinWithTheSameVersionKeepsTheInstalledRuntime) {
    publishRuntime(42, "modules v42");
    publishLauncher({{"client.jar", "jar"}}, std::nullopt);
    ASSERT_TRUE(run().outcome->succeeded());
    // The number stands between a blank and a line end, and the installed tree carries version 42
    // too. The pin published next belongs to another text, so pin and version now say different
    // things about the installed runtime.
    put(kRuntimeChannel / "version.txt", " 42\n");
    publishLauncher({{"client.jar", "jar"}}, std::string("some other tree manifest"));
    fs::remove(runtimeChannel() / "manifest.json.gz");  // would fail the run if it were asked for
    const auto result = run();
    ASSERT_TRUE(result.outcome->succeeded()) << failureOf(result);
    EXPECT_EQ(test::readFile(runtimeDirectory() / "lib" / "modules"), "modules v42");
}

TEST_F(UpdateWorkerTest, ANewRuntimeIsInstalledOverTheOld) {
    const std::string first = publishRuntime(1, "modules v1");
    publishLauncher({{"client.jar", "jar"}}, first);
    ASSERT_TRUE(run().outcome->succeeded());
    const std::string second = publishRuntime(2, "modules v2");
    publishLauncher({{"client.jar", "jar"}}, second);
    const auto result = run();
    ASSERT_TRUE(result.outcome->succeeded()) << failureOf(result);
    EXPECT_EQ(test::readFile(runtimeDirectory() / "lib" / "modules"), "modules v2");
    // The manifest is stored compressed, so it is unpacked before it is compared with the
    // published text. Together with the check above it shows that files and manifest moved to
    // version 2 together; a stale manifest would describe a tree no longer on the disk.
    EXPECT_TRUE(TreeManifest::decompress(test::readFile(runtimeDirectory() / "manifest.json.gz")) == second);
}

TEST_F(UpdateWorkerTest, AFailedRuntimeDownloadFallsBackToTheInstalledOne) {
    const std::string tree = publishRuntime(1, "modules v1");
    publishLauncher({{"client.jar", "jar"}}, tree);
    ASSERT_TRUE(run().outcome->succeeded());
    // The pin matches neither the installed tree nor anything on the server, so the run has a
    // reason to want a new runtime and no way to get it. The version 1 runtime, complete and
    // installed, is what lets it go on.
    publishLauncher({{"client.jar", "jar"}}, std::string("a newer tree that is not there"));
    fs::remove_all(runtimeChannel());
    const auto result = run();
    ASSERT_TRUE(result.outcome->succeeded()) << failureOf(result);
    // A fallback that ends in a start is not a failure, so nothing is logged for it.
    EXPECT_EQ(logText(), "");
}

TEST_F(UpdateWorkerTest, AFailedRuntimeDownloadWithNothingInstalledFails) {
    publishLauncher({{"client.jar", "jar"}}, std::nullopt);
    const auto result = run();
    ASSERT_TRUE(result.outcome && result.outcome->failure());
    // The address is made of the base URL, the channel, the runtime's name and the platform. It is
    // spelled out here rather than taken from the fixture's channel path, so the check pins down
    // the exact request the worker makes.
    const std::string url = baseUrl + "jvm.v1/" + kJvm + "/" + kPlatform + "/manifest.json.gz";
    const std::string details = failureOf(result);
    EXPECT_THAT(details, StartsWith("среда недоступна (fetching " + url + ": "));
    EXPECT_THAT(details, HasSubstr("), а установленной нет"));
    EXPECT_EQ(details.find('\n'), std::string::npos);  // one message, no cause lines
    EXPECT_THAT(logText(), HasSubstr("] " + std::string(settings::kVersionText) + " среда недоступна (fetching " + url));
    EXPECT_TRUE(started.empty());
}

TEST_F(UpdateWorkerTest, OfflineWithAStoredManifestStartsWhatIsThere) {
    const std::string tree = publishRuntime(3, "modules v3");
    publishLauncher({{"client.jar", "jar"}}, tree);
    ASSERT_TRUE(run().outcome->succeeded());
    // The launcher document cannot be fetched, so the run takes the copy the first run stored,
    // finds launcher and runtime complete on the disk and starts them. The start count goes from 1
    // to 2.
    const auto result = run(offline());
    ASSERT_TRUE(result.outcome->succeeded()) << failureOf(result);
    EXPECT_THAT(board.lines(), Contains("Сервер обновлений недоступен, запускаемся на том, что есть"));
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(logText(), "");
}

TEST_F(UpdateWorkerTest, OfflineOnTheFirstRunFailsWithTheStoredCopysError) {
    const auto result = run(offline());
    ASSERT_TRUE(result.outcome && result.outcome->failure());
    // The details carry a chain of causes, one to a line: the failed fetch, then the missing
    // stored copy, then the reason beneath that. The third line is only required to be there; its
    // text is used again below to check the log.
    const std::string details = failureOf(result);
    const std::vector<std::string> lines = linesOf(details);
    ASSERT_EQ(lines.size(), 3u) << details;
    EXPECT_THAT(lines[0], StartsWith("сервер недоступен (fetching https://localhost:1/launcher.v1/manifest.json: "));
    EXPECT_THAT(lines[0], HasSubstr("), а локальной копии нет"));
    EXPECT_EQ(lines[1], "no stored manifest");
    EXPECT_FALSE(lines[2].empty());
    // The log holds the same chain on one line.
    EXPECT_THAT(logText(), HasSubstr(lines[0] + ": no stored manifest: " + lines[2] + "\n"));
}

TEST_F(UpdateWorkerTest, AnInterruptedRuntimeInstallIsNeverTakenForAFinishedOne) {
    const std::string tree = publishRuntime(3, "modules v3");
    publishLauncher({{"client.jar", "jar"}}, tree);
    ASSERT_TRUE(run().outcome->succeeded());
    // All other runtime files stay in place, so only the missing tree manifest tells this from a
    // finished install. An install takes that manifest away before it touches the files, which
    // makes its presence the mark of a completed one. The run is offline because a reachable
    // server would let it repair the runtime instead of failing.
    fs::remove(runtimeDirectory() / "manifest.json.gz");  // as a kill during the runtime sync leaves it
    const auto result = run(offline());
    ASSERT_TRUE(result.outcome && result.outcome->failure());
    EXPECT_THAT(failureOf(result), StartsWith("среда недоступна ("));
    EXPECT_EQ(started.size(), 1u);
}

// In the two tests below a file cannot be written because a directory stands
// where writeWholeFile stages it (the name and ".new"). Neither write stops the
// run: the stored copy and the signatures are not what marks an install done.
TEST_F(UpdateWorkerTest, AManifestThatCannotBeStoredDoesNotStopTheStart) {
    const std::string tree = publishRuntime(3, "modules v3");
    publishLauncher({{"client.jar", "jar"}}, tree);
    // The directory has something in it, so a plain remove of the staging name cannot clear it and
    // the write fails for the whole run.
    fs::create_directories(common / "manifest.json.new" / "in the way");
    const auto result = run();
    ASSERT_TRUE(result.outcome && result.outcome->succeeded()) << failureOf(result);
    EXPECT_EQ(started.size(), 1u);
    // Confirms that the write really failed; without this the test could pass with the manifest
    // stored as usual.
    EXPECT_FALSE(fs::exists(common / "manifest.json"));
    EXPECT_EQ(logText(), "");
}

TEST_F(UpdateWorkerTest, ARuntimeSignatureThatCannotBeWrittenLeavesAnInstallTheNextStartUses) {
    // A runtime file under the signature's staging name keeps that a
    // directory through the install.
    const std::string tree =
        publishRuntimeTree({{kJavaPath, "java program"}, {"manifest.sig.json.new/in the way", "file"}});
    publishLauncher({{"client.jar", "jar"}}, tree);
    const auto result = run();
    ASSERT_TRUE(result.outcome && result.outcome->succeeded()) << failureOf(result);
    // The two checks show the state the next start meets: a complete tree with its manifest but no
    // signature.
    EXPECT_FALSE(fs::exists(runtimeDirectory() / "manifest.sig.json"));
    EXPECT_TRUE(fs::exists(runtimeDirectory() / "manifest.json.gz"));
    // The next start's local check fails without the signature; the manifest
    // fetched again is the installed one, so nothing is downloaded again.
    const std::size_t firstRun = board.lines().size();
    const auto next = run();
    ASSERT_TRUE(next.outcome && next.outcome->succeeded()) << failureOf(next);
    const auto lines = board.lines();
    EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(firstRun), lines.end()),
                Not(Contains("Загружается виртуальная машина Java")));
    EXPECT_EQ(started.size(), 2u);
}

TEST_F(UpdateWorkerTest, ALauncherFileThatCannotBeHadFailsAndKeepsTheStoredManifest) {
    const std::string tree = publishRuntime(3, "modules v3");
    const std::string first = publishLauncher({{"client.jar", "jar"}}, tree);
    ASSERT_TRUE(run().outcome->succeeded());
    publishLauncher({{"client.jar", "jar v2"}}, tree);
    // The document is correctly signed and lists the hash of "jar v2", while the server now hands
    // out other bytes for that file. The signature therefore holds and the failure comes from
    // checking the download.
    put("launcher.v1/files/client.jar", "not what the manifest says");
    const auto result = run();
    ASSERT_TRUE(result.outcome && result.outcome->failure());
    EXPECT_THAT(failureOf(result), HasSubstr("does not match the hash it is stored under"));
    // The stored manifest is replaced only once the launcher's files are in place. After a failed
    // run it still has to be the earlier document, since an offline run checks the files against
    // it.
    EXPECT_TRUE(test::readFile(common / "manifest.json") == first);
}

TEST_F(UpdateWorkerTest, AnEnvelopeUnderAnUntrustedKeyIsTreatedAsNoServer) {
    const std::string tree = publishRuntime(3, "modules v3");
    publishLauncher({{"client.jar", "jar"}}, tree);
    WorkerSettings otherKeys = settings();
    // A freshly generated key under the same identifier, so the worker does find a signature to
    // check and the check itself fails. With another identifier the failure would be a different
    // one from the mismatch expected below.
    otherKeys.keys = {TrustedKey{"zundel.v1", trustedKeyOf(*generateSigningKey("zundel.v1")).publicKey},
                      TrustedKey{"zundel.jvm.v1", std::nullopt}};
    const auto result = run(otherKeys);
    ASSERT_TRUE(result.outcome && result.outcome->failure());
    EXPECT_THAT(failureOf(result),
                StartsWith("сервер недоступен (no signature on the document holds up (zundel.v1: the signature does "
                           "not match the document)), а локальной копии нет\nno stored manifest\n"));
    // The signature is checked before any listed file is fetched, so a document that does not hold
    // up leaves no launcher file behind.
    EXPECT_FALSE(fs::exists(common / "files" / "client.jar"));
}

// --- hostile manifests, correctly signed ---------------------------------------

using namespace std::string_literals;

// Names that try to leave the tree, or that the file system would read as
// another name (a NUL ends a name where the operating system reads it).
const std::vector<std::string> kEscapingNames = {
    "../x",     "a/../../x", "/x",       "/tmp/x", "C:\\x",  "C:x",       "\\\\server\\x", "a\\..\\..\\x",
    "x:stream", "a/b:c",     "",         "a//b",   "./x",    "a/",        "..\0/x"s,       "x\0y"s,
    "..\0"s,    "\0"s,
};

TEST_F(UpdateWorkerTest, LauncherNamesThatLeaveTheTreeAreRefusedAndTheStoredCopyServes) {
    const std::string tree = publishRuntime(3, "modules v3");
    const std::string good = publishLauncher({{"client.jar", "jar"}}, tree);
    ASSERT_TRUE(run().outcome->succeeded());
    // Nothing but the log is left out here: a refused launcher document must not even replace the
    // stored manifest.
    const auto before = profileSnapshot();
    for (const std::string& name : kEscapingNames) {
        // PrintToString quotes the name and escapes its NUL bytes; written raw, names that differ
        // only after a NUL would be hard to tell apart in a failure report.
        SCOPED_TRACE(testing::PrintToString(name));
        // Each name is tried in two places: as a listed file next to a harmless one, and as the
        // document's identifier with a harmless list. Both have to be refused before anything is
        // written.
        for (bool asIdentifier : {false, true}) {
            if (asIdentifier)
                publishLauncherList({{"client.jar", "jar"}}, tree, false, name);
            else
                publishLauncherList({{"client.jar", "jar"}, {name, "evil"}}, tree);
            const std::size_t seen = board.lines().size();
            const auto result = run();
            ASSERT_TRUE(result.outcome && result.outcome->succeeded()) << failureOf(result);
            const auto lines = board.lines();
            EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end()),
                        Contains("Сервер обновлений недоступен, запускаемся на том, что есть"));
            EXPECT_EQ(profileSnapshot(), before);
        }
    }
    EXPECT_EQ(logText(), "");
}

TEST_F(UpdateWorkerTest, ALauncherNameWithANulIsRefusedOnTheFirstRun) {
    publishRuntime(3, "modules v3");
    // Cut at the NUL, the first name would read as the parent directory and the second as
    // client.jar, a file that is listed as well. No manifest gets stored in the first round, so
    // the second is a first run too.
    for (const std::string& name : {"..\0/x"s, "client.jar\0.x"s}) {
        SCOPED_TRACE(testing::PrintToString(name));
        publishLauncherList({{"client.jar", "jar"}, {name, "evil"}}, std::nullopt);
        const auto result = run();
        ASSERT_TRUE(result.outcome && result.outcome->failure());
        // Built with std::string so that the NUL stays in the expected text: the message has to
        // repeat the whole name, not the part before the NUL.
        EXPECT_THAT(failureOf(result), StartsWith("сервер недоступен (" + name + " is not a relative path), а "
                                                  "локальной копии нет\nno stored manifest\n"));
        EXPECT_FALSE(fs::exists(common / "files"));
    }
}

TEST_F(UpdateWorkerTest, RuntimeNamesThatLeaveTheTreeAreRefusedAndTheInstalledRuntimeServes) {
    const std::string first = publishRuntime(1, "modules v1");
    publishLauncher({{"client.jar", "jar"}}, first);
    ASSERT_TRUE(run().outcome->succeeded());
    const fs::path stored = fs::path(".tolvar") / "common" / "manifest.json";
    // The stored launcher manifest is left out because each round publishes a launcher document
    // with a new pin, which is valid in itself. Only the runtime tree it pins is refused, so the
    // rest of the profile must stay as it was.
    const auto before = profileSnapshot({stored});
    for (const std::string& name : kEscapingNames) {
        SCOPED_TRACE(testing::PrintToString(name));
        // The harmless lib/modules entry gives the run something it could install. If names were
        // checked one at a time during the install, "modules v2" could reach the disk before the
        // bad name was met, and the snapshot would show it.
        const std::string hostile = publishRuntimeList(2, {{"lib/modules", "modules v2"}, {name, "evil"}});
        publishLauncher({{"client.jar", "jar"}}, hostile);
        const auto result = run();
        ASSERT_TRUE(result.outcome && result.outcome->succeeded()) << failureOf(result);
        EXPECT_EQ(profileSnapshot({stored}), before);
        EXPECT_EQ(started.back().java, runtimeDirectory() / platform::pathFromUtf8(kJavaPath));
    }
    EXPECT_EQ(logText(), "");
}

TEST_F(UpdateWorkerTest, ARuntimeNameThatLeavesTheTreeFailsTheFirstRun) {
    const std::string hostile = publishRuntimeList(2, {{"lib/modules", "modules"}, {"..\0/x"s, "evil"}});
    publishLauncher({{"client.jar", "jar"}}, hostile);
    const auto result = run();
    ASSERT_TRUE(result.outcome && result.outcome->failure());
    EXPECT_EQ(failureOf(result), "среда недоступна (" + "..\0/x"s + " is not a relative path), а установленной нет");
    // The names are refused when the manifest is read, before the install creates its directory.
    EXPECT_FALSE(fs::exists(runtimeDirectory()));
}

// Lists whose names meet on the disk: the run fails before the tree is
// touched, naming both paths.
struct Clash {
    // The order counts: {0} in the message stands for the first entry and {1} for the second.
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;  // {0} and {1}: the full paths of the two files
};
// Names clash when they differ only in case, even with equal contents, or by a trailing dot, which
// Windows drops. A download of lib/x.jar is staged as lib/x.jar.part, so that name cannot be
// listed beside it, and lib cannot be a file while lib/x.jar needs it as a directory. The tests
// set no platform condition, so these lists must fail even where the file system would keep the
// names apart.
const std::vector<Clash> kClashes = {
    {{{"lib/A.jar", "upper"}, {"lib/a.jar", "lower"}}, "{0} and {1} name the same file"},
    {{{"lib/A.jar", "same"}, {"lib/a.jar", "same"}}, "{0} and {1} name the same file"},
    {{{"lib/a.jar", "one"}, {"lib/a.jar.", "two"}}, "{0} and {1} name the same file"},
    {{{"lib/x.jar", "x"}, {"lib/x.jar.part", "staged"}}, "{1} collides with the staging file of {0}"},
    {{{"lib", "a file"}, {"lib/x.jar", "x"}}, "{0} is both a file and the directory of {1}"},
};

// Fills in the full paths by index, wherever the marks stand in the text. For lib/x.jar and
// lib/x.jar.part the result is "<root>/lib/x.jar.part collides with the staging file of
// <root>/lib/x.jar". A mark the message lacks is skipped, as {1} is in "{0} is listed twice".
std::string clashMessage(const Clash& clash, const fs::path& root) {
    std::string message = clash.message;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string_view mark = i == 0 ? "{0}" : "{1}";
        if (const auto at = message.find(mark); at != std::string::npos)
            message.replace(at, mark.size(), platform::pathText(entryFullPath(root, clash.files[i].first)));
    }
    return message;
}

TEST_F(UpdateWorkerTest, LauncherNamesThatMeetOnTheDiskFailTheRunBeforeTheTreeIsTouched) {
    const std::string tree = publishRuntime(3, "modules v3");
    const std::string good = publishLauncher({{"client.jar", "jar"}, {"old.jar", "old"}}, tree);
    ASSERT_TRUE(run().outcome->succeeded());
    const auto before = profileSnapshot();
    auto cases = kClashes;
    // Added for the launcher alone: its list refuses one name with two contents, whereas a runtime
    // manifest keeps the last entry, as a later test shows.
    cases.push_back({{{"lib/a.jar", "one"}, {"lib/a.jar", "two"}}, "{0} is listed twice"});
    for (const Clash& clash : cases) {
        auto files = clash.files;
        // A changed client.jar comes first in the list, so a sync that began before the names were
        // compared would show up in the snapshot. It is added to a copy, which keeps the indexes
        // clashMessage uses on clash.files right.
        files.insert(files.begin(), {"client.jar", "jar v2"});
        publishLauncherList(files, tree);
        const auto result = run();
        ASSERT_TRUE(result.outcome && result.outcome->failure());
        EXPECT_EQ(failureOf(result), clashMessage(clash, common / "files"));
        EXPECT_EQ(profileSnapshot(), before);  // not even old.jar was pruned
        EXPECT_TRUE(test::readFile(common / "manifest.json") == good);
    }
    // The same entry twice is one file. (A fresh name: under Wine the
    // server's directory, too, holds only one of lib/A.jar and lib/a.jar.)
    publishLauncherList({{"client.jar", "jar v2"}, {"lib/b.jar", "b"}, {"client.jar", "jar v2"}}, tree);
    const auto result = run();
    ASSERT_TRUE(result.outcome->succeeded()) << failureOf(result);
    EXPECT_EQ(test::readFile(common / "files" / "client.jar"), "jar v2");
    EXPECT_FALSE(fs::exists(common / "files" / "old.jar"));
}

TEST_F(UpdateWorkerTest, RuntimeNamesThatMeetOnTheDiskFailTheInstallBeforeItsFilesAreTouched) {
    const std::string first = publishRuntime(1, "modules v1");
    publishLauncher({{"client.jar", "jar"}}, first);
    ASSERT_TRUE(run().outcome->succeeded());
    const fs::path runtime = fs::path(".tolvar") / "common" / "jvm" / kJvm;
    const fs::path stored = fs::path(".tolvar") / "common" / "manifest.json";
    // The runtime directory is left out because a failed install does change it, by losing its
    // tree manifest; the stored launcher manifest is left out because the document changes with
    // every pin.
    const auto outside = profileSnapshot({runtime, stored});
    for (const Clash& clash : kClashes) {
        const std::string tree = publishRuntimeList(2, clash.files);
        publishLauncher({{"client.jar", "jar"}}, tree);
        const auto result = run();
        // A bad name is refused while the manifest is read, and the old runtime still serves. Here
        // the install has already begun and the old tree no longer counts as finished, so the run
        // fails instead of falling back. From the second round on, the runtime starts out in that
        // unfinished state.
        ASSERT_TRUE(result.outcome && result.outcome->failure());
        EXPECT_EQ(failureOf(result), clashMessage(clash, runtimeDirectory()));
        EXPECT_EQ(profileSnapshot({runtime, stored}), outside);
        // The install began by taking the tree manifest away, as every
        // install does; the runtime's files were not touched.
        EXPECT_FALSE(fs::exists(runtimeDirectory() / "manifest.json.gz"));
        EXPECT_EQ(test::readFile(runtimeDirectory() / "lib" / "modules"), "modules v1");
    }
}

TEST_F(UpdateWorkerTest, ARuntimeNameGivenTwiceKeepsItsLastEntry) {
    const std::string tree = publishRuntimeList(1, {{"lib/modules", "first"}, {"lib/modules", "last"}});
    publishLauncher({{"client.jar", "jar"}}, tree);
    const auto result = run();
    ASSERT_TRUE(result.outcome->succeeded()) << failureOf(result);
    EXPECT_EQ(test::readFile(runtimeDirectory() / "lib" / "modules"), "last");
}

TEST_F(UpdateWorkerTest, LinksInTheTreesAreReplacedNeverWrittenThrough) {
    test::TempDir outside;
    test::writeFile(outside.path() / "precious", "keep me");
    fs::create_directories(outside.path() / "dir");
    test::writeFile(outside.path() / "dir" / "util.jar", "theirs");
    const std::string first = publishRuntime(1, "modules v1");
    publishLauncher({{"client.jar", "jar"}}, first);
    ASSERT_TRUE(run().outcome->succeeded());

    const fs::path files = common / "files";
    std::error_code error;
    fs::create_symlink(outside.path() / "precious", files / "copy.jar", error);
    // Making links may need rights the test does not have, as on Windows. Only this first link
    // reports through an error code; the later calls throw, since links are known to work by then.
    if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
    fs::create_directory_symlink(outside.path() / "dir", files / "lib");
    fs::create_directories(runtimeDirectory() / "conf");
    fs::create_symlink(outside.path() / "precious", runtimeDirectory() / "conf" / "b");
    fs::create_directory_symlink(outside.path() / "dir", runtimeDirectory() / "legal");
    // Taken once the links are in place and before the run, so any write, removal or replacement
    // that went through a link shows as a difference.
    const auto before = test::snapshotOf(outside.path());

    // copy.jar and conf/b each get a copy of an object placed elsewhere first.
    const std::string second =
        publishRuntimeList(2, {{"conf/a", "same"}, {"conf/b", "same"}, {"legal/x", "x"}, {"lib/modules", "v2"}});
    // client.jar and copy.jar share one content, as conf/a and conf/b do in the runtime, so the
    // second of each pair can be copied from the first. The linked lib directory already holds a
    // util.jar reading "theirs"; following that link would turn it into "util".
    publishLauncherList({{"client.jar", "jar v2"}, {"copy.jar", "jar v2"}, {"lib/util.jar", "util"}}, second);
    const auto result = run();
    ASSERT_TRUE(result.outcome->succeeded()) << failureOf(result);
    EXPECT_EQ(test::snapshotOf(outside.path()), before);
    EXPECT_EQ(test::readFile(files / "copy.jar"), "jar v2");
    EXPECT_EQ(test::readFile(files / "lib" / "util.jar"), "util");
    EXPECT_EQ(test::readFile(runtimeDirectory() / "conf" / "b"), "same");
    EXPECT_EQ(test::readFile(runtimeDirectory() / "legal" / "x"), "x");
    // is_symlink looks at the entry itself and does not follow it. Reading the right content is
    // not enough, since it could have been read through a link that is still there.
    for (const fs::path& path : {files / "copy.jar", files / "lib", runtimeDirectory() / "conf" / "b",
                                 runtimeDirectory() / "legal"})
        EXPECT_FALSE(fs::is_symlink(path)) << platform::pathText(path);
}

// A launcher sync that stops half-way (killed, or failing as here) leaves
// some files of the new list beside the old ones, and the stored manifest
// still the old one. Offline, that mixture must not be started.
TEST_F(UpdateWorkerTest, OfflineALauncherTreeThatNoLongerMatchesTheStoredManifestIsNotStarted) {
    const std::string tree = publishRuntime(3, "modules v3");
    const std::string first = publishLauncher({{"client.jar", "jar v1"}, {"lib/util.jar", "util v1"}}, tree);
    ASSERT_TRUE(run().outcome->succeeded());
    publishLauncher({{"client.jar", "jar v2"}, {"lib/util.jar", "util v2"}}, tree);
    fs::remove(published / "launcher.v1" / "files" / "lib" / "util.jar");  // cannot be had
    const auto failed = run();
    ASSERT_TRUE(failed.outcome && failed.outcome->failure());
    // Makes sure the mixture exists before the offline run is judged: client.jar is at v2,
    // lib/util.jar could not be had, and the stored manifest still lists v1 of both.
    ASSERT_EQ(test::readFile(common / "files" / "client.jar"), "jar v2");  // the new one is in place
    ASSERT_TRUE(test::readFile(common / "manifest.json") == first);

    const auto result = run(offline());
    ASSERT_TRUE(result.outcome && result.outcome->failure());
    const std::string details = failureOf(result);
    EXPECT_THAT(details, StartsWith("сервер недоступен (fetching https://localhost:1/launcher.v1/manifest.json: "));
    // The stored manifest is there, but the client.jar on the disk does not have the content it
    // lists, so the copy counts as missing and the cause names that file.
    EXPECT_THAT(details, HasSubstr("), а локальной копии нет\n" +
                                   platform::pathText(entryFullPath(common / "files", "client.jar")) +
                                   " does not match the stored manifest"));
    EXPECT_EQ(started.size(), 1u);

    // Once the server is back, the run completes the tree and starts it.
    put("launcher.v1/files/lib/util.jar", "util v2");
    ASSERT_TRUE(run().outcome->succeeded());
    // The completed run stored the v2 manifest, which now matches the files, so the same offline
    // start is accepted. The three starts are the first run, the completing run and this one; the
    // two failed runs added none.
    ASSERT_TRUE(run(offline()).outcome->succeeded());
    EXPECT_EQ(started.size(), 3u);
}

}  // namespace
}  // namespace zundel
