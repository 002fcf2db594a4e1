// Windows: environment variables of the running process, in UTF-16.
#include <windows.h>

#include "platform/env.h"
#include "platform/utf16_win.h"

namespace zundel::platform {

using win::narrow;
using win::widen;

std::optional<std::filesystem::path> getEnvPath(std::string_view name) {
    std::wstring wname = widen(name);
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::filesystem::path();
    }
    std::wstring value(size, L'\0');
    DWORD written = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
    if (written == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    value.resize(written < size ? written : size - 1);
    return std::filesystem::path(std::move(value));
}

std::optional<std::string> getEnv(std::string_view name) {
    auto value = getEnvPath(name);
    if (!value) return std::nullopt;
    return narrow(value->native());
}

bool setEnv(std::string_view name, std::string_view value) {
    return SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str()) != 0;
}

bool unsetEnv(std::string_view name) {
    return SetEnvironmentVariableW(widen(name).c_str(), nullptr) != 0 ||
           GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace zundel::platform
