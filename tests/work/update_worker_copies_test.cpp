// Two or three copies of the program at once in one profile (a double click,
// or two shortcuts fired together), on a first install and on an update: the
// copies' workers run side by side while the first is still downloading, as
// threads here (each thread's lock is its own, as each process's is).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "board/status_lines.h"
#include "platform/text.h"
#include "work/worker_server_fixture.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;

struct CopiesCase {
    const char* name;
    int copies;
    bool update;  // a profile holding the earlier version, or a fresh one
};
void PrintTo(const CopiesCase& c, std::ostream* out) { *out << c.name; }

class UpdateWorkerCopiesTest : public ::testing::TestWithParam<CopiesCase>, public test::WorkerServerFixture {
protected:
    // Large enough that the first copy is still downloading, piece by piece,
    // when the others start.
    static std::string big(char fill, std::size_t size = 256 * 1024) {
        std::string bytes(size, fill);
        for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i / 4096);
        return bytes;
    }
    static std::map<std::string, std::string> launcher(char generation) {
        return {{"client.jar", std::string(5000, generation)}, {"lib/big.jar", big(generation)}};
    }
    static std::map<std::string, std::string> runtime(char generation) {
        return {{"lib/modules", big(static_cast<char>(generation + 16))}};
    }

    // Each file of the tree under `root` as `files` has it, and nothing else.
    static std::map<std::string, std::string> expectedTree(const std::map<std::string, std::string>& files) {
        std::map<std::string, std::string> tree;
        for (const auto& [name, content] : files) tree[platform::pathText(fs::path(name).make_preferred())] = content;
        return tree;
    }
    // Each file whose content is not the wanted one, with the lengths.
    static std::vector<std::string> differences(const std::map<std::string, std::string>& got,
                                                const std::map<std::string, std::string>& want, const char* tree) {
        std::vector<std::string> found;
        for (const auto& [name, content] : want) {
            const auto it = got.find(name);
            if (it == got.end()) {
                found.push_back(std::string(tree) + " " + name + " missing");
            } else if (it->second != content) {
                found.push_back(std::string(tree) + " " + name + " holds " + std::to_string(it->second.size()) +
                                " bytes other than its " + std::to_string(content.size()));
            }
        }
        for (const auto& [name, content] : got) {
            if (!want.contains(name)) found.push_back(std::string(tree) + " " + name + " should not be there");
        }
        return found;
    }
    static std::map<std::string, std::string> filesOf(const fs::path& root) {
        auto files = test::snapshotOf(root);
        std::erase_if(files, [](const auto& item) { return item.second == "(directory)"; });
        return files;
    }
};

TEST_P(UpdateWorkerCopiesTest, OneCopyWorksAtATimeAndTheOthersFindEverythingCurrent) {
    const CopiesCase& c = GetParam();
    test::TempDir home;
    const fs::path common = home.path() / ".tolvar" / "common";
    const fs::path files = common / "files";
    const fs::path runtimeDirectory = common / "jvm" / kJvm;

    std::map<std::string, std::string> wantLauncher = launcher('a');
    std::map<std::string, std::string> wantRuntime = runtime('a');
    std::string envelope = publish(wantLauncher, wantRuntime);
    if (c.update) {
        ASSERT_TRUE(run(home.path()).succeeded);
        wantLauncher = launcher('b');
        wantRuntime = runtime('b');
        envelope = publish(wantLauncher, wantRuntime);
    }
    // Both big objects trickle in: 16 pieces 40 ms apart, about 0.6 s each.
    setFault("launcher.v1/files/lib/big.jar", "slow 16384 40");
    setFault(runtimeObject(wantRuntime.at("lib/modules")), "slow 16384 40");
    wantRuntime.emplace(kJavaPath, "java program");
    auto runtimeWithManifests = expectedTree(wantRuntime);
    for (const char* name : {"manifest.json.gz", "manifest.sig.json"}) {
        runtimeWithManifests[name] =
            test::readFile(published / "jvm.v1" / kJvm / kPlatform / name);
    }

    // At every start, the launcher's and the runtime's files are exactly the
    // published ones.
    std::mutex mismatchesMutex;
    std::vector<std::string> mismatches;  // what a start found other than published
    onStart = [&](const fs::path&) {
        std::vector<std::string> found;
        try {
            found = differences(filesOf(files), expectedTree(wantLauncher), "launcher");
            for (auto& difference : differences(filesOf(runtimeDirectory), runtimeWithManifests, "runtime"))
                found.push_back(std::move(difference));
        } catch (const fs::filesystem_error& error) {  // files vanishing while they are listed
            found.push_back(error.what());
        }
        std::lock_guard guard(mismatchesMutex);
        for (auto& difference : found) mismatches.push_back("at a start: " + std::move(difference));
    };

    started.clear();
    const auto requestsBefore = server.counts(tag).requests;
    test::ScopedProfile profile(home.path());
    std::vector<std::unique_ptr<test::RecordingBoard>> boards;
    for (int i = 0; i < c.copies; ++i) boards.push_back(std::make_unique<test::RecordingBoard>());
    std::vector<std::thread> copies;
    const WorkerSettings workerSettings = settings();
    auto start = [&](int i) {
        copies.emplace_back([&, i] { UpdateWorker::run({}, boards[i]->board(), workerSettings); });
    };
    // The first copy is downloading when the others start.
    start(0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto downloading = [&] {
        for (const auto& line : boards[0]->lines()) {
            if (line.rfind("Загружается", 0) == 0) return true;
        }
        return false;
    };
    while (!downloading() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    const bool overlapped = downloading();
    for (int i = 1; i < c.copies; ++i) start(i);
    for (auto& copy : copies) copy.join();
    ASSERT_TRUE(overlapped) << "the first copy never started downloading";

    for (int i = 0; i < c.copies; ++i) {
        SCOPED_TRACE("copy " + std::to_string(i + 1));
        const Outcome outcome = outcomeOf(*boards[i], home.path());
        EXPECT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.details);
        if (i == 0) {
            EXPECT_THAT(outcome.lines, Not(Contains(std::string(statusLine::waitingForOtherCopy))));
        } else {
            // It waited its turn, saying so, before it looked at anything.
            ASSERT_FALSE(outcome.lines.empty());
            EXPECT_EQ(outcome.lines.front(), statusLine::waitingForOtherCopy);
        }
    }
    EXPECT_EQ(started.size(), static_cast<std::size_t>(c.copies));
    EXPECT_THAT(mismatches, ::testing::IsEmpty()) << "a copy started the launcher on files other than the published ones";
    EXPECT_THAT(differences(filesOf(files), expectedTree(wantLauncher), "launcher"), ::testing::IsEmpty());
    EXPECT_THAT(differences(filesOf(runtimeDirectory), runtimeWithManifests, "runtime"), ::testing::IsEmpty());
    EXPECT_EQ(test::readFile(common / "manifest.json"), envelope);
    // The first copy did all the work: the launcher channel's document and
    // the objects it lacked (first install: both launcher files, the runtime's
    // three documents (the extra signature answered 404), both runtime
    // objects; update: both launcher files, which changed, "version.txt"
    // (404), the runtime's documents and its changed object). Each later copy
    // fetched the document only and found everything current.
    const unsigned long long first = c.update ? 1 + 2 + 1 + 3 + 1 : 1 + 2 + 3 + 2;
    EXPECT_EQ(server.counts(tag).requests - requestsBefore, first + static_cast<unsigned long long>(c.copies - 1));
    EXPECT_FALSE(fs::exists(common / "zundel.log")) << test::readFile(common / "zundel.log");
}

INSTANTIATE_TEST_SUITE_P(Copies, UpdateWorkerCopiesTest,
                         ::testing::Values(CopiesCase{"TwoOnAFirstInstall", 2, false},
                                           CopiesCase{"ThreeOnAFirstInstall", 3, false},
                                           CopiesCase{"TwoOnAnUpdate", 2, true},
                                           CopiesCase{"ThreeOnAnUpdate", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zundel
