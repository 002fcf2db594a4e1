// A small distribution published into the test server's file tree for one
// test, and the update worker run against it in a profile of the test's own:
// a runtime pinned by the launcher channel, with a stand-in for the launcher's
// start that writes down each start. Timeouts are shortened to 300 ms; the
// rest of the settings are the built-in ones. The server plays a published
// file's fault from a ".fault" file beside it (tools/testserver).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "channel/signing.h"
#include "channel/tree_manifest.h"
#include "digest/sha256.h"
#include "formats/base64.h"
#include "support/recording_board.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"
#include "work/update_worker.h"

namespace zundel::test {

class WorkerServerFixture {
public:
    using path = std::filesystem::path;

    inline static const std::string kPlatform{settings::kPlatformWord};
    inline static const std::string kJavaPath = kPlatform == "windows" ? "bin/javaw.exe" : "bin/java";
    inline static const std::string kJvm = "java-runtime-test";

    const TestServer& server = TestServer::get();
    std::string tag = uniqueTag();
    path published = path(ZUNDEL_TESTSERVER_DIR) / "trees" / tag;
    std::string baseUrl = server.url(tag + "/tree/");
    SigningKey key = *generateSigningKey("zundel.v1");

    // The launcher files directory of each start, in order.
    std::vector<path> startedWith;
    // Called at each start, on the worker's thread, before it is recorded.
    std::function<void(const path& launcherFiles)> onStart;
    // Changes the settings of every run after they are made.
    std::function<void(WorkerSettings&)> adjustSettings;

    WorkerServerFixture() = default;
    WorkerServerFixture(const WorkerServerFixture&) = delete;
    WorkerServerFixture& operator=(const WorkerServerFixture&) = delete;
    ~WorkerServerFixture() {
        std::error_code ignored;
        std::filesystem::remove_all(published, ignored);
    }

    WorkerSettings settings() {
        using namespace std::chrono_literals;
        WorkerSettings s;
        s.baseUrl = baseUrl;
        s.keys = {trustedKeyOf(key), TrustedKey{"zundel.jvm.v1", std::nullopt}};
        s.documentFetch = trustingTestCa(FetchProfile::Document);
        s.documentFetch.headTimeout = 300ms;
        s.documentFetch.bodyIdleTimeout = 300ms;
        s.sync.fetch = trustingTestCa(FetchProfile::Object);
        s.sync.fetch.headTimeout = 300ms;
        s.sync.fetch.bodyProgressWindow = 300ms;
        s.platformWord = kPlatform;
        s.startLauncher = [this](const path&, const path&, const path& files, const std::vector<CommandLine>&,
                                 const std::vector<std::string>&) {
            if (onStart) onStart(files);
            std::lock_guard guard(startsMutex_);
            startedWith.push_back(files);
            return Status{};
        };
        if (adjustSettings) adjustSettings(s);
        return s;
    }

    void put(const path& relative, std::string_view bytes) {
        std::filesystem::create_directories((published / relative).parent_path());
        writeFile(published / relative, bytes);
    }

    // A runtime of a Java program and `runtimeFiles`, and a launcher of
    // `files` pinning it. Returns the launcher channel's envelope.
    std::string publish(const std::map<std::string, std::string>& files,
                        const std::map<std::string, std::string>& runtimeFiles = {}) {
        const path channel = path("jvm.v1") / kJvm / kPlatform;
        nlohmann::json tree = {{"version", 1}, {"files", nlohmann::json::object()}};
        std::map<std::string, std::string> runtime = runtimeFiles;
        runtime.emplace(kJavaPath, "java program");
        for (const auto& [name, content] : runtime) {
            const std::string hex = sha256(content).toHex();
            tree["files"][name] = {{"s", content.size()}, {"h", hex}};
            put(channel / "files" / hex.substr(0, 2) / hex, content);
        }
        const std::string text = tree.dump();
        put(channel / "manifest.json.gz", gzipCompress(text));
        put(channel / "manifest.sig.json", *makeSignatureDocument(text, {key}));
        const auto pin = sha256(text).bytes();
        nlohmann::json manifest = {{"version", "1"}, {"files", nlohmann::json::array()}, {"jvmIdentifier", kJvm}};
        for (const auto& [name, content] : files) {
            manifest["files"].push_back({{"name", name}, {"s", content.size()}, {"h", sha256(content).toHex()}});
            put(path("launcher.v1/files") / name, content);
        }
        manifest["jvmManifestHash"] = {{kPlatform, encodeBase64(std::string(pin.begin(), pin.end()))}};
        manifest["commandLines"] = nlohmann::json::array(
            {{{"commandLine", {"-cp", "${launcherFiles}/client.jar", "Main"}}, {"os", kPlatform}}});
        const std::string envelope = *makeEnvelope(manifest.dump(), {key});
        put("launcher.v1/manifest.json", envelope);
        return envelope;
    }

    // Where a runtime file's object lies in the published tree.
    static path runtimeObject(std::string_view content) {
        const std::string hex = sha256(content).toHex();
        return path("jvm.v1") / kJvm / kPlatform / "files" / hex.substr(0, 2) / hex;
    }

    // Makes the server play `script` for the published file (nothing: answer plainly).
    void setFault(const path& relative, const std::optional<std::string>& script) {
        std::error_code ignored;
        std::filesystem::remove(published / (relative.string() + ".fault"), ignored);
        if (script) put(relative.string() + ".fault", *script);
    }

    struct Outcome {
        bool succeeded = false;
        std::vector<std::string> details;  // the failure's lines
        std::string log;
        std::vector<std::string> lines;  // every status line posted, in order
    };

    static Outcome outcomeOf(const RecordingBoard& board, const path& home) {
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
        const path log = home / ".tolvar/common/zundel.log";
        std::error_code error;
        if (std::filesystem::exists(log, error)) outcome.log = readFile(log);
        outcome.lines = board.lines();
        return outcome;
    }

    // One run of the worker in the profile `home`.
    Outcome run(const path& home) {
        ScopedProfile profile(home);
        RecordingBoard board;
        UpdateWorker::run({}, board.board(), settings());
        return outcomeOf(board, home);
    }

    // The log's one entry without its timestamp and version.
    static std::string logged(const std::string& log) {
        const std::string head = "] " + std::string(settings::kVersionText) + " ";
        const auto at = log.find(head);
        return at == std::string::npos ? "(not one entry: " + log + ")" : log.substr(at + head.size());
    }

    // Every file in the profile but the log and the lock file. (A failed
    // download may leave the directory it was to go into.)
    static std::map<std::string, std::string> snapshot(const path& home) {
        auto files = snapshotOf(home, {path(".tolvar") / "common" / "zundel.log",
                                       path(".tolvar") / "common" / "zundel.lock"});
        std::erase_if(files, [](const auto& item) { return item.second == "(directory)"; });
        return files;
    }

private:
    std::mutex startsMutex_;
};

}  // namespace zundel::test
