// Linux: environment variables of the running process.
#include <cstdlib>

#include "platform/env.h"

namespace zundel::platform {

std::optional<std::string> getEnv(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> getEnvPath(std::string_view name) {
    auto value = getEnv(name);
    if (!value) return std::nullopt;
    return std::filesystem::path(std::move(*value));
}

bool setEnv(std::string_view name, std::string_view value) {
    return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

bool unsetEnv(std::string_view name) { return ::unsetenv(std::string(name).c_str()) == 0; }

}  // namespace zundel::platform
