// What the bench tool's commands share: the time since a start, failing with
// a message, the command line's options, whole files, the list of files that
// gen-tree writes (read into the synchronisation's entries), and files opened
// without a buffer of their own. Everything here runs on the one thread of a
// command.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "channel/channel_manifest.h"

namespace zundel::bench_tool {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds on the monotonic clock since `start`.
double msSince(Clock::time_point start);

// Ends the tool with status 1 after "zundel-bench: MESSAGE" on stderr.
[[noreturn]] void die(const std::string& message);
[[noreturn]] void dieOn(const Error& error);

// "--name value" pairs; a missing option without a fallback ends the tool.
struct Arguments {
    std::map<std::string, std::string> options;

    std::string get(const std::string& name) const {
        auto found = options.find(name);
        if (found == options.end()) die("missing --" + name);
        return found->second;
    }
    std::string get(const std::string& name, const std::string& fallback) const {
        auto found = options.find(name);
        return found == options.end() ? fallback : found->second;
    }
    std::uint64_t number(const std::string& name, std::optional<std::uint64_t> fallback = {}) const {
        auto found = options.find(name);
        if (found == options.end()) {
            if (!fallback) die("missing --" + name);
            return *fallback;
        }
        return std::strtoull(found->second.c_str(), nullptr, 10);
    }
};

Arguments parseArguments(int argc, char** argv, int first);

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, std::string_view bytes);

// gen-tree's list.tsv: "digest<TAB>size<TAB>path" per line.
std::vector<FileEntry> readList(const fs::path& listFile);

// The file opened unbuffered for reading or writing (the callers read and
// write through buffers of their own); null when it cannot be opened.
std::FILE* openFile(const fs::path& path, bool write);

}  // namespace zundel::bench_tool
