// A small distribution published into the test server's file tree for one
// test, and the update worker run against it in a profile of the test's own:
// a runtime pinned by the launcher channel, with a stand-in for the launcher's
// start that writes down each start. Timeouts are shortened to 300 ms unless
// a test asks for the built-in ones; the rest of the settings are the built-in
// ones. The server plays a published file's fault from a ".fault" file beside
// it (tools/testserver).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/build_settings.h"
#include "channel/channel_manifest.h"
#include "channel/signing.h"
#include "channel/tree_manifest.h"
#include "digest/sha256.h"
#include "formats/base64.h"
#include "platform/text.h"
#include "support/recording_board.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"
#include "work/update_worker.h"

namespace zundel::test {

class WorkerServerFixture {
public:
    using path = std::filesystem::path;
    // Files in the order given, names as they are (hostile ones too).
    using Listing = std::vector<std::pair<std::string, std::string>>;

    inline static const std::string kPlatform{settings::kPlatformWord};
    inline static const std::string kJavaPath = kPlatform == "windows" ? "bin/javaw.exe" : "bin/java";
    inline static const std::string kJvm = "java-runtime-test";
    // The runtime channel in the published tree.
    inline static const path kRuntimeChannel = path("jvm.v1") / kJvm / kPlatform;

    const TestServer& server = TestServer::get();
    std::string tag = uniqueTag();
    path published = path(ZUNDEL_TESTSERVER_DIR) / "trees" / tag;
    std::string baseUrl = server.url(tag + "/tree/");
    SigningKey key = *generateSigningKey("zundel.v1");

    // What each start of the launcher was given, in order.
    struct Started {
        path java;
        path common;
        path files;
        std::vector<CommandLine> commands;
        std::vector<std::string> arguments;
    };
    std::vector<Started> started;
    // Called at each start, on the worker's thread, before it is recorded.
    std::function<void(const path& launcherFiles)> onStart;
    // Changes the settings of every run after they are made.
    std::function<void(WorkerSettings&)> adjustSettings;

    // `timeout`: every fetch's head and body timeouts; nothing: the built-in ones.
    explicit WorkerServerFixture(std::optional<std::chrono::milliseconds> timeout = std::chrono::milliseconds(300))
        : timeout_(timeout) {}
    WorkerServerFixture(const WorkerServerFixture&) = delete;
    WorkerServerFixture& operator=(const WorkerServerFixture&) = delete;
    ~WorkerServerFixture() {
        std::error_code ignored;
        std::filesystem::remove_all(published, ignored);
    }

    WorkerSettings settings() {
        WorkerSettings s;
        s.baseUrl = baseUrl;
        s.keys = {trustedKeyOf(key), TrustedKey{"zundel.jvm.v1", std::nullopt}};
        s.documentFetch = trustingTestCa(FetchProfile::Document);
        s.sync.fetch = trustingTestCa(FetchProfile::Object);
        if (timeout_) {
            s.documentFetch.headTimeout = *timeout_;
            s.documentFetch.bodyIdleTimeout = *timeout_;
            s.sync.fetch.headTimeout = *timeout_;
            s.sync.fetch.bodyProgressWindow = *timeout_;
        }
        s.platformWord = kPlatform;
        s.startLauncher = [this](const path& java, const path& common, const path& files,
                                 const std::vector<CommandLine>& commands, const std::vector<std::string>& arguments) {
            if (onStart) onStart(files);
            std::lock_guard guard(startsMutex_);
            started.push_back({java, common, files, commands, arguments});
            return Status{};
        };
        if (adjustSettings) adjustSettings(s);
        return s;
    }

    void put(const path& relative, std::string_view bytes) {
        std::filesystem::create_directories((published / relative).parent_path());
        writeFile(published / relative, bytes);
    }

    // Like `put`, for names that the server's file system may not hold.
    void tryPut(const path& relative, std::string_view bytes) {
        std::error_code error;
        std::filesystem::create_directories((published / relative).parent_path(), error);
        if (!error && !std::filesystem::is_directory(published / relative)) writeFile(published / relative, bytes);
    }

    // A runtime of a Java program and `runtimeFiles`, and a launcher of
    // `files` pinning it. Returns the launcher channel's envelope.
    std::string publish(const std::map<std::string, std::string>& files,
                        const std::map<std::string, std::string>& runtimeFiles = {}) {
        std::map<std::string, std::string> runtime = runtimeFiles;
        runtime.emplace(kJavaPath, "java program");
        return publishLauncher(files, publishRuntimeTree(runtime));
    }

    // A runtime's tree manifest of `version` listing `files` (by name, as
    // JSON objects are written here), signed, and the files' objects.
    // Returns the tree manifest.
    std::string publishRuntimeTree(const std::map<std::string, std::string>& files, std::int64_t version = 1) {
        nlohmann::json tree = {{"version", version}, {"files", nlohmann::json::object()}};
        for (const auto& [name, content] : files) {
            tree["files"][name] = {{"s", content.size()}, {"h", sha256(content).toHex()}};
        }
        return putRuntime(tree.dump(), Listing(files.begin(), files.end()));
    }

    // The tree manifest `text` and its signature document, and the objects of
    // `files`. Returns `text`.
    std::string putRuntime(const std::string& text, const Listing& files) {
        for (const auto& [name, content] : files) put(runtimeObject(content), content);
        put(kRuntimeChannel / "manifest.json.gz", gzipCompress(text));
        put(kRuntimeChannel / "manifest.sig.json", *makeSignatureDocument(text, {key}));
        return text;
    }

    // The launcher channel: its files and the signed envelope, pinning
    // `pinnedTree` when there is one. Returns the envelope.
    std::string publishLauncher(const std::map<std::string, std::string>& files,
                                const std::optional<std::string>& pinnedTree, bool noVersionCheck = false) {
        return publishLauncherList(Listing(files.begin(), files.end()), pinnedTree, noVersionCheck);
    }

    // The same for files in the order given, names as they are (hostile ones
    // too); the server gets the content of each name that it can hold.
    std::string publishLauncherList(const Listing& files, const std::optional<std::string>& pinnedTree,
                                    bool noVersionCheck = false,
                                    const std::optional<std::string>& identifier = std::nullopt) {
        nlohmann::json manifest;
        manifest["version"] = "1";
        manifest["files"] = nlohmann::json::array();
        for (const auto& [name, content] : files) {
            manifest["files"].push_back({{"name", name}, {"s", content.size()}, {"h", sha256(content).toHex()}});
            if (checkRelativePath(name) && name.find('\0') == std::string::npos)
                tryPut(path("launcher.v1/files") / platform::pathFromUtf8(name), content);
        }
        manifest["jvmIdentifier"] = identifier.value_or(kJvm);
        if (pinnedTree) {
            const auto pin = sha256(*pinnedTree).bytes();
            manifest["jvmManifestHash"] = {{kPlatform, encodeBase64(std::string(pin.begin(), pin.end()))}};
        }
        if (noVersionCheck) manifest["jvmNoVersionCheck"] = true;
        manifest["commandLines"] = nlohmann::json::array(
            {{{"commandLine", {"-cp", "${launcherFiles}/client.jar", "Main"}}, {"os", kPlatform}}});
        const std::string envelope = *makeEnvelope(manifest.dump(), {key});
        put("launcher.v1/manifest.json", envelope);
        return envelope;
    }

    // Where a runtime file's object lies in the published tree.
    static path runtimeObject(std::string_view content) {
        const std::string hex = sha256(content).toHex();
        return kRuntimeChannel / "files" / hex.substr(0, 2) / hex;
    }

    // Makes the server play `script` for the published file (nothing: answer plainly).
    void setFault(const path& relative, const std::optional<std::string>& script) {
        std::error_code ignored;
        std::filesystem::remove(published / (relative.string() + ".fault"), ignored);
        if (script) put(relative.string() + ".fault", *script);
    }

    // The lines of `text`: one more than it has line feeds.
    static std::vector<std::string> linesOf(const std::string& text) {
        std::vector<std::string> lines;
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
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
        if (snapshot.outcome && snapshot.outcome->failure()) outcome.details = linesOf(snapshot.outcome->failure()->details);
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
    std::optional<std::chrono::milliseconds> timeout_;
};

}  // namespace zundel::test
