// Linux: the own arguments, exactly as the process received them, and
// starting a program with them.
#include <fstream>

#include "platform/own_arguments.h"
#include "platform/process.h"
#include "platform/text.h"

namespace zundel::platform {

namespace {

// glibc hands every initialisation function of the executable the program's
// argc and argv; they are kept here exactly as the process received them.
int gArgumentCount = 0;
char** gArguments = nullptr;

void keepArguments(int argc, char** argv, char**) {
    gArgumentCount = argc;
    gArguments = argv;
}

[[gnu::used, gnu::section(".init_array")]] void (*const kKeepArguments)(int, char**, char**) = &keepArguments;

// The raw arguments without the program path; read from /proc when the
// initialisation function did not run (a C library other than glibc).
std::vector<std::string> rawArguments() {
    std::vector<std::string> arguments;
    if (gArguments != nullptr) {
        for (int i = 1; i < gArgumentCount && gArguments[i] != nullptr; ++i) arguments.emplace_back(gArguments[i]);
        return arguments;
    }
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string item;
    bool first = true;
    while (std::getline(in, item, '\0')) {
        if (!first) arguments.push_back(item);
        first = false;
    }
    return arguments;
}

}  // namespace

std::vector<OwnArgument> ownArguments() {
    std::vector<OwnArgument> arguments;
    for (auto& raw : rawArguments()) {
        std::string text = pathText(std::filesystem::path(raw));
        bool valid = text == raw;
        arguments.push_back({std::move(text), valid});
    }
    return arguments;
}

std::error_code startWithOwnArguments(const std::filesystem::path& program,
                                      const std::filesystem::path& workingDirectory, std::string_view name,
                                      std::string_view value) {
    Environment environment;
    for (auto& variable : currentEnvironment())
        if (!sameVariableName(variable.name, name)) environment.push_back(std::move(variable));
    environment.push_back({std::string(name), std::string(value)});
    return startDetached(program, rawArguments(), environment, workingDirectory);
}

}  // namespace zundel::platform
