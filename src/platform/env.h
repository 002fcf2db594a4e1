// Environment variables of the running process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zundel::platform {

// The value of `name` as UTF-8, or nothing when the variable is absent.
// A variable that is present with an empty value gives an empty string.
std::optional<std::string> getEnv(std::string_view name);

// The value of `name` as a path, kept exactly as the environment holds it
// (no round trip through UTF-8), or nothing when absent.
std::optional<std::filesystem::path> getEnvPath(std::string_view name);

// Sets or replaces a variable of the running process (tests use it).
bool setEnv(std::string_view name, std::string_view value);

// Removes a variable of the running process (tests use it).
bool unsetEnv(std::string_view name);

}  // namespace zundel::platform
