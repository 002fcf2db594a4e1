/*
 * Gathers this process's arguments, working directory, environment and parent id in a fixed order,
 * then leaves the writing and the exit status to writeRecord.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include "stubs/stub_java.h"

extern char** environ;

int main(int argc, char** argv) {
    zundel::stub::Observation observation;
    std::error_code error;
    // The link names the executable itself, whatever argv[0] the caller passed.
    observation.self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (argc > 0) observation.items.emplace_back("program", argv[0]);
    for (int i = 1; i < argc; ++i) observation.items.emplace_back("arg", argv[i]);
    observation.items.emplace_back("cwd", std::filesystem::current_path(error).native());
    for (char** entry = environ; *entry != nullptr; ++entry) observation.items.emplace_back("env", *entry);
    observation.items.emplace_back("ppid", std::to_string(::getppid()));
    return zundel::stub::writeRecord(observation);
}
