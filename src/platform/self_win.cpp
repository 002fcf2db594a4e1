// Windows: the running executable, as the module's file name.
#include <windows.h>

#include <string>

#include "platform/self.h"

namespace zundel::platform {

// Finds the executable's path with a growing buffer, because GetModuleFileNameW cuts a path that
// does not fit.
std::optional<std::filesystem::path> executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A length equal to the buffer's size means the path was cut, so the buffer is doubled.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(std::move(buffer));
        }
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zundel::platform
