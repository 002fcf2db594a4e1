// Starting programs on Linux: the launcher's Java, as a program that outlives
// us (see detached_start_posix.h for how), and the rules of its environment.
#include "platform/detached_start_posix.h"
#include "platform/process.h"

// Turns C++ strings into the null-terminated pointer arrays that a POSIX program start takes, and
// the process's environ back into name and value pairs. startDetached builds all texts first,
// rejects those holding a NUL, and only then collects pointers for startDetachedProgram.
extern char** environ;

namespace zundel::platform {

namespace {

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

Environment currentEnvironment() {
    Environment environment;
    // environ itself can be null, for instance after clearenv.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;  // not a variable at all
        // Split at the first equals sign, so A=b=c gives the name A and the value b=c.
        environment.push_back({std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))});
    }
    return environment;
}

bool sameVariableName(std::string_view a, std::string_view b) { return a == b; }

std::error_code startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const Environment& environment, const std::filesystem::path& workingDirectory) {
    // These strings own the memory that argv and envp point into, so they must stay unchanged
    // until the start has returned.
    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(arguments.size() + 1);
    argumentTexts.push_back(program.native());
    for (const auto& argument : arguments) argumentTexts.push_back(argument);
    std::vector<std::string> variableTexts;
    variableTexts.reserve(environment.size());
    for (const auto& variable : environment) variableTexts.push_back(variable.name + "=" + variable.value);
    // A C string ends at its first NUL, so the rest of such a text would be lost without notice.
    for (const auto& text : argumentTexts)
        if (holdsNul(text)) return std::make_error_code(std::errc::invalid_argument);
    for (const auto& text : variableTexts)
        if (holdsNul(text)) return std::make_error_code(std::errc::invalid_argument);
    std::vector<char*> argv;
    for (auto& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : variableTexts) envp.push_back(text.data());
    // An empty environment leaves just this null, which means no variables rather than inherited
    // ones.
    envp.push_back(nullptr);

    if (holdsNul(workingDirectory.native())) return std::make_error_code(std::errc::invalid_argument);
    return startDetachedProgram(argv.data(), envp.data(),
                                {.workingDirectory = workingDirectory.empty() ? nullptr : workingDirectory.c_str()});
}

}  // namespace zundel::platform
