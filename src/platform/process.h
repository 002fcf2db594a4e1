// Starting other programs and the environment handed to them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zundel::platform {

struct EnvironmentVariable {
    std::string name;   // UTF-8
    std::string value;  // UTF-8
};

// A complete environment, in the order it is to be handed over.
using Environment = std::vector<EnvironmentVariable>;

// The running process's own environment, in the order the system keeps it.
Environment currentEnvironment();

// Whether two variable names denote the same variable here: letter case is
// ignored on Windows and matters on Linux.
bool sameVariableName(std::string_view a, std::string_view b);

// Starts `program` with `arguments` (not counting the program itself) and
// exactly `environment`, in `workingDirectory`; without one the program
// inherits ours. Nothing of the started process is kept: its handles are closed at
// once, it is never waited for, and it outlives us without ever becoming a
// zombie of ours. Returns the system's error when the program cannot be
// started (an argument or variable holding a NUL character cannot be passed
// and fails with std::errc::invalid_argument).
std::error_code startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const Environment& environment, const std::filesystem::path& workingDirectory = {});

}  // namespace zundel::platform
