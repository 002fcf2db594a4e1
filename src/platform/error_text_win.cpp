// Windows: the system's description of an error code, from its message table.
#include <windows.h>

#include <optional>

#include "platform/error_text.h"
#include "platform/error_text_win.h"
#include "platform/utf16_win.h"

namespace zundel::platform {

namespace {

// The system's message for a Win32 error code without its closing line break
// and period; nothing when the system has none.
std::optional<std::string> systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        if (buffer != nullptr) LocalFree(buffer);
        return std::nullopt;
    }
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return win::narrow(text);
}

}  // namespace

std::string errorText(const std::error_code& error) {
    if (error.value() == 0) return std::string(kNoErrorCode);
    if (error.category() != std::system_category()) return error.message();
    auto message = systemMessage(static_cast<DWORD>(error.value()));
    if (!message) return error.message();
    return *message + " (os error " + std::to_string(error.value()) + ")";
}

std::string win::systemErrorText(unsigned long code) {
    if (code == 0) return std::string(kNoErrorCode);
    auto message = systemMessage(code);
    std::string description = message ? std::move(*message) : std::string();
    if (description.empty()) description = "system error " + std::to_string(code);
    return description + " (os error " + std::to_string(code) + ")";
}

}  // namespace zundel::platform
