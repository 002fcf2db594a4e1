/*
 * Gives the commands one way to fail: reading, writing and parsing helpers end the process through
 * die, so callers use the results without checking them. Library errors take the same route
 * through dieOn, and readList builds on readFile and so inherits its failure. openFile is the
 * exception: it returns null and leaves the decision, and the closing of the file, to its caller.
 */
#include "tool/support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "digest/sha256.h"

namespace zundel::bench_tool {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "zundel-bench: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void dieOn(const Error& error) { die(error.logText()); }

// Every option takes the next argument as its value, whatever it looks like: "--out --seed" stores
// "--seed" under "out". A repeated option keeps its last value.
Arguments parseArguments(int argc, char** argv, int first) {
    Arguments arguments;
    for (int i = first; i < argc; ++i) {
        std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) die("bad argument " + name);
        arguments.options[name.substr(2)] = argv[++i];
    }
    return arguments;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot open " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one test after flushing
    // covers all three steps.
    if (!out.flush()) die("cannot write " + path.string());
}

std::vector<FileEntry> readList(const fs::path& listFile) {
    std::vector<FileEntry> entries;
    std::istringstream in(readFile(listFile));
    std::string line;
    while (std::getline(in, line)) {
        const auto tab1 = line.find('\t');
        const auto tab2 = line.find('\t', tab1 + 1);
        // Without a first tab, tab1 + 1 wraps to 0 and the second search is still well defined, so
        // both results can be tested together. An empty line is refused here too.
        if (tab1 == std::string::npos || tab2 == std::string::npos) die("bad list line: " + line);
        auto digest = Sha256Digest::parse(line.substr(0, tab1));
        if (!digest) dieOn(digest.error());
        FileEntry entry;
        entry.digest = *digest;
        entry.size = std::strtoull(line.substr(tab1 + 1, tab2 - tab1 - 1).c_str(), nullptr, 10);
        // The path is everything after the second tab, so further tabs belong to it.
        entry.path = line.substr(tab2 + 1);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::FILE* openFile(const fs::path& path, bool write) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
    // The program reads and writes through its own buffer: no second one.
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

}  // namespace zundel::bench_tool
