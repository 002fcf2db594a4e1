// Windows: the standard error stream, when the process has one.
#include <windows.h>

#include "platform/console.h"

namespace zundel::platform {

void writeStderr(std::string_view text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace zundel::platform
