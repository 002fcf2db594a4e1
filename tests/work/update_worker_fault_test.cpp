// The update worker against a server whose answers stall or arrive cut short:
// the launcher channel's document and a launcher object, each played by the
// test server from a ".fault" file beside the published file.
#include "work/update_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "work/worker_server_fixture.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using ::testing::SizeIs;

// How the server misbehaves, and the cause the worker's error names.
struct Fault {
    const char* name;
    const char* script;  // the ".fault" file's content
    const char* context;  // "fetching" or "reading"
    const char* cause;    // nullptr: the HTTP client's own words (not fixed here)
};

// A document's.
const std::vector<Fault> kFaults = {
    {"stalled head", "stall-head 20000", "fetching", "no response head within 300 ms"},
    {"stalled body", "stall-body 100 20000", "reading", "no data for 300 ms"},
    {"body cut short", "stall-body 100 0", "reading", nullptr},
};

// An object's: its body must advance by 1 KiB within the (shortened) window.
const std::vector<Fault> kObjectFaults = {
    {"stalled head", "stall-head 20000", "fetching", "no response head within 300 ms"},
    {"stalled body", "stall-body 100 20000", "reading", "the body advanced by less than 1024 bytes in 300 ms"},
    {"trickling body", "slow 20 50", "reading", "the body advanced by less than 1024 bytes in 300 ms"},
    {"body cut short", "stall-body 100 0", "reading", nullptr},
};

class UpdateWorkerFaultTest : public ::testing::Test, public test::WorkerServerFixture {};

TEST_F(UpdateWorkerFaultTest, ALauncherDocumentThatStallsOrIsCutShortIsNoServer) {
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
        started.clear();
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
        EXPECT_TRUE(started.empty());
        EXPECT_FALSE(fs::exists(fresh.path() / ".tolvar/common/files"));
        // With the stored envelope: the launcher starts on what is there,
        // nothing changes, nothing is logged.
        const Outcome offline = run(installed.path());
        EXPECT_TRUE(offline.succeeded) << ::testing::PrintToString(offline.details);
        EXPECT_EQ(offline.log, "");
        EXPECT_THAT(started, SizeIs(1));
        EXPECT_EQ(snapshot(installed.path()), before);
    }
}

TEST_F(UpdateWorkerFaultTest, ALauncherObjectThatStallsOrIsCutShortFailsTheRunAndKeepsTheEarlierState) {
    const std::map<std::string, std::string> v1 = {{"client.jar", std::string(5000, 'j')}};
    publish(v1);
    test::TempDir home;
    ASSERT_TRUE(run(home.path()).succeeded);
    // A new version adds a file; only it is to be fetched, nothing is pruned.
    publish({{"client.jar", std::string(5000, 'j')}, {"lib/new.jar", std::string(100'000, 'n')}});
    const auto before = snapshot(home.path());
    const std::string url = baseUrl + "launcher.v1/files/lib/new.jar";
    for (const Fault& fault : kObjectFaults) {
        SCOPED_TRACE(fault.name);
        setFault("launcher.v1/files/lib/new.jar", fault.script);
        started.clear();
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
        EXPECT_TRUE(started.empty());
        // The document and three attempts; the runtime is not looked at.
        EXPECT_EQ(server.counts(tag).requests - requestsBefore, 4u);
        // The stored envelope and the files as they were; no staging file left.
        EXPECT_EQ(snapshot(home.path()), before);
        fs::remove(home.path() / ".tolvar/common/zundel.log");
    }
}

}  // namespace
}  // namespace zundel
