// The update worker against a server whose answers stall or arrive cut short:
// the launcher channel's document and a launcher object, each played by the
// test server from a ".fault" file beside the published file. Timeouts are
// shortened to 300 ms; the rest of the settings are the built-in ones.
#include "work/update_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/build_settings.h"
#include "board/status_lines.h"
#include "channel/signing.h"
#include "channel/tree_manifest.h"
#include "json/sha256.h"
#include "store/recording_board.h"
#include "store/test_server.h"
#include "store/tree_snapshot.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::SizeIs;

const std::string kPlatform(settings::kPlatformWord);
const std::string kJavaPath = kPlatform == "windows" ? "bin/javaw.exe" : "bin/java";
const std::string kJvm = "java-runtime-test";

// How the server misbehaves, and the cause the worker's error names.
struct Fault {
    const char* name;
    const char* script;  // the ".fault" file's content
    const char* context;  // "fetching" or "reading"
    const char* cause;    // nullptr: the HTTP client's own words (not fixed here)
};

const std::vector<Fault> kFaults = {
    {"stalled head", "stall-head 20000", "fetching", "no response head within 300 ms"},
    {"stalled body", "stall-body 100 20000", "reading", "no data for 300 ms"},
    {"body cut short", "stall-body 100 0", "reading", nullptr},
};

class UpdateWorkerFaultTest : public ::testing::Test {
protected:
    const test::TestServer& server = test::TestServer::get();
    std::string tag = test::uniqueTag();
    fs::path published = fs::path(ZUNDEL_TESTSERVER_DIR) / "trees" / tag;
    std::string baseUrl = server.url(tag + "/tree/");
    SigningKey key = *generateSigningKey("zundel.v1");
    std::vector<fs::path> startedWith;  // the launcher files directory of each start

    ~UpdateWorkerFaultTest() override {
        std::error_code ignored;
        fs::remove_all(published, ignored);
    }

    WorkerSettings settings() {
        WorkerSettings s;
        s.baseUrl = baseUrl;
        s.keys = {trustedKeyOf(key), TrustedKey{"zundel.jvm.v1", std::nullopt}};
        s.documentFetch = test::trustingTestCa(FetchProfile::Document);
        s.documentFetch.headTimeout = 300ms;
        s.documentFetch.bodyIdleTimeout = 300ms;
        s.sync.fetch = test::trustingTestCa(FetchProfile::Object);
        s.sync.fetch.headTimeout = 300ms;
        s.platformWord = kPlatform;
        s.startLauncher = [this](const fs::path&, const fs::path&, const fs::path& files,
                                 const std::vector<CommandLine>&, const std::vector<std::string>&) {
            startedWith.push_back(files);
            return Status{};
        };
        return s;
    }

    void put(const fs::path& relative, std::string_view bytes) {
        fs::create_directories((published / relative).parent_path());
        test::writeFile(published / relative, bytes);
    }

    // A runtime of one Java program, and a launcher of `files` pinning it.
    std::string publish(const std::map<std::string, std::string>& files) {
        const fs::path channel = fs::path("jvm.v1") / kJvm / kPlatform;
        const std::string java = "java program";
        const std::string hex = sha256(java).toHex();
        nlohmann::json tree = {{"version", 1}, {"files", {{kJavaPath, {{"s", java.size()}, {"h", hex}}}}}};
        put(channel / "files" / hex.substr(0, 2) / hex, java);
        const std::string text = tree.dump();
        put(channel / "manifest.json.gz", gzipCompress(text));
        put(channel / "manifest.sig.json", *makeSignatureDocument(text, {key}));
        const auto pin = sha256(text).bytes();
        nlohmann::json manifest = {{"version", "1"}, {"files", nlohmann::json::array()}, {"jvmIdentifier", kJvm}};
        for (const auto& [path, content] : files) {
            manifest["files"].push_back({{"name", path}, {"s", content.size()}, {"h", sha256(content).toHex()}});
            put(fs::path("launcher.v1/files") / path, content);
        }
        manifest["jvmManifestHash"] = {{kPlatform, base64(std::string(pin.begin(), pin.end()))}};
        manifest["commandLines"] = nlohmann::json::array(
            {{{"commandLine", {"-cp", "${launcherFiles}/client.jar", "Main"}}, {"os", kPlatform}}});
        const std::string envelope = *makeEnvelope(manifest.dump(), {key});
        put("launcher.v1/manifest.json", envelope);
        return envelope;
    }

    static std::string base64(std::string_view bytes) {
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
            if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
            for (int k = 0; k < 4; ++k)
                out += (k < 2 || i + k - 1 < bytes.size()) ? alphabet[(n >> (18 - 6 * k)) & 63] : '=';
        }
        return out;
    }

    void setFault(const fs::path& relative, const std::optional<std::string>& script) {
        std::error_code ignored;
        fs::remove(published / (relative.string() + ".fault"), ignored);
        if (script) put(relative.string() + ".fault", *script);
    }

    struct Outcome {
        bool succeeded = false;
        std::vector<std::string> details;  // the failure's lines
        std::string log;
    };

    Outcome run(const fs::path& home) {
        test::ScopedProfile profile(home);
        test::RecordingBoard board;
        UpdateWorker::run({}, board.board(), settings());
        const auto snapshot = board.board().snapshot();
        Outcome outcome;
        outcome.succeeded = snapshot.outcome && snapshot.outcome->succeeded();
        if (snapshot.outcome && snapshot.outcome->failure()) {
            const std::string& text = snapshot.outcome->failure()->details;
            for (std::size_t start = 0;;) {
                const std::size_t end = text.find('\n', start);
                outcome.details.push_back(text.substr(start, end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        const fs::path log = home / ".tolvar/common/zundel.log";
        std::error_code error;
        if (fs::exists(log, error)) outcome.log = test::readFile(log);
        return outcome;
    }

    // The log's one entry without its timestamp and version.
    static std::string logged(const std::string& log) {
        const std::string head = "] " + std::string(settings::kVersionText) + " ";
        const auto at = log.find(head);
        return at == std::string::npos ? "(not one entry: " + log + ")" : log.substr(at + head.size());
    }

    // Every file in the profile but the log. (A failed download may leave the
    // directory it was to go into.)
    static std::map<std::string, std::string> snapshot(const fs::path& home) {
        auto files = test::snapshotOf(home, {fs::path(".tolvar") / "common" / "zundel.log"});
        std::erase_if(files, [](const auto& item) { return item.second == "(directory)"; });
        return files;
    }
};

TEST_F(UpdateWorkerFaultTest, ALauncherDocumentThatStallsOrIsCutShortIsNoServer) {
    // Under Wine the Windows edition's fetch is answered as if the fault file
    // were not there (the same server stalls the Linux edition's fetch);
    // not understood yet, so these cases run on Linux only for now.
    if (kPlatform == "windows") GTEST_SKIP() << "fault files are not played to the Windows edition under Wine yet";
    const std::map<std::string, std::string> files = {{"client.jar", std::string(5000, 'j')}};
    publish(files);
    const std::string url = baseUrl + "launcher.v1/manifest.json";
    test::TempDir installed;
    ASSERT_TRUE(run(installed.path()).succeeded);
    const auto before = snapshot(installed.path());
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        setFault("launcher.v1/manifest.json", fault.script);
        // A first run has nothing to fall back on: the exact chain, logged once.
        test::TempDir fresh;
        startedWith.clear();
        const Outcome first = run(fresh.path());
        ASSERT_FALSE(first.succeeded);
        ASSERT_THAT(first.details, SizeIs(3));
        const std::string head = "сервер недоступен (" + std::string(fault.context) + " " + url + ": ";
        ASSERT_EQ(first.details[0].rfind(head, 0), 0u) << first.details[0];
        const std::string cause =
            first.details[0].substr(head.size(), first.details[0].size() - head.size() - std::string("), а локальной копии нет").size());
        if (fault.cause != nullptr) {
            EXPECT_EQ(first.details[0], head + fault.cause + "), а локальной копии нет");
        } else {
            EXPECT_FALSE(cause.empty());
            std::printf("[ %s ] cause: %s\n", fault.name, cause.c_str());
        }
        EXPECT_EQ(first.details[1], "no stored manifest");
        EXPECT_EQ(logged(first.log), first.details[0] + ": " + first.details[1] + ": " + first.details[2] + "\n");
        EXPECT_TRUE(startedWith.empty());
        EXPECT_FALSE(fs::exists(fresh.path() / ".tolvar/common/files"));
        // With the stored envelope: the launcher starts on what is there,
        // nothing changes, nothing is logged.
        const Outcome offline = run(installed.path());
        EXPECT_TRUE(offline.succeeded) << ::testing::PrintToString(offline.details);
        EXPECT_EQ(offline.log, "");
        EXPECT_THAT(startedWith, SizeIs(1));
        EXPECT_EQ(snapshot(installed.path()), before);
    }
}

TEST_F(UpdateWorkerFaultTest, ALauncherObjectThatStallsOrIsCutShortFailsTheRunAndKeepsTheEarlierState) {
    // Under Wine the Windows edition's fetch is answered as if the fault file
    // were not there (the same server stalls the Linux edition's fetch);
    // not understood yet, so these cases run on Linux only for now.
    if (kPlatform == "windows") GTEST_SKIP() << "fault files are not played to the Windows edition under Wine yet";
    const std::map<std::string, std::string> v1 = {{"client.jar", std::string(5000, 'j')}};
    publish(v1);
    test::TempDir home;
    ASSERT_TRUE(run(home.path()).succeeded);
    // A new version adds a file; only it is to be fetched, nothing is pruned.
    publish({{"client.jar", std::string(5000, 'j')}, {"lib/new.jar", std::string(100'000, 'n')}});
    const auto before = snapshot(home.path());
    const std::string url = baseUrl + "launcher.v1/files/lib/new.jar";
    for (const Fault& fault : kFaults) {
        if (std::string(fault.name) == "stalled body") continue;  // objects have no body timeout
        SCOPED_TRACE(fault.name);
        setFault("launcher.v1/files/lib/new.jar", fault.script);
        startedWith.clear();
        const auto requestsBefore = server.counts(tag).requests;
        const Outcome outcome = run(home.path());
        ASSERT_FALSE(outcome.succeeded);
        ASSERT_THAT(outcome.details, SizeIs(2)) << ::testing::PrintToString(outcome.details);
        EXPECT_EQ(outcome.details[0], std::string(fault.context) + " " + url);
        if (fault.cause != nullptr) {
            EXPECT_EQ(outcome.details[1], fault.cause);
        } else {
            EXPECT_FALSE(outcome.details[1].empty());
            std::printf("[ %s ] cause: %s\n", fault.name, outcome.details[1].c_str());
        }
        EXPECT_EQ(logged(outcome.log), outcome.details[0] + ": " + outcome.details[1] + "\n");
        EXPECT_TRUE(startedWith.empty());
        // The document and three attempts; the runtime is not looked at.
        EXPECT_EQ(server.counts(tag).requests - requestsBefore, 4u);
        // The stored envelope and the files as they were; no staging file left.
        EXPECT_EQ(snapshot(home.path()), before);
        fs::remove(home.path() / ".tolvar/common/zundel.log");
    }
}

}  // namespace
}  // namespace zundel
