// Reading what the stand-in Java program recorded about its start.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zundel::test {

struct StubRecord {
    std::vector<std::pair<std::string, std::string>> items;

    // Every text recorded under `tag`, in order.
    std::vector<std::string> all(const std::string& tag) const;
    // The first text under `tag`, or nothing.
    std::optional<std::string> first(const std::string& tag) const;
    // The value of the recorded environment variable `name` (exact name).
    std::optional<std::string> variable(const std::string& name) const;
};

// The stand-in Java program of the test build, copied to `directory`/bin
// under the name the Java program has on this system; returns the copy.
std::filesystem::path installStubJava(const std::filesystem::path& home);

// Where the stub started as `program` writes its record.
std::filesystem::path stubRecordPath(const std::filesystem::path& program);

// Waits until the record file exists and reads whole (up to its "end" item);
// gives nothing when that does not happen within `patience`.
std::optional<StubRecord> awaitStubRecord(const std::filesystem::path& recordPath,
                                          std::chrono::seconds patience = std::chrono::seconds(60));

}  // namespace zundel::test
