// Windows implementations of the small platform services.
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <memory>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/known_folder.h"
#include "platform/process_exit.h"
#include "platform/self.h"
#include "platform/text.h"
#include "platform/unique_handle_win.h"
#include "platform/utf16_win.h"

namespace zundel::platform {

using win::narrow;
using win::widen;

namespace {
}  // namespace

void failFast() {
    // Terminates at once: no handlers, no unwinding. Should the fail-fast
    // service be missing, the process is ended by force all the same.
    RaiseFailFastException(nullptr, nullptr, 0);
    TerminateProcess(GetCurrentProcess(), 0xC0000409 /* STATUS_STACK_BUFFER_OVERRUN */);
    __builtin_unreachable();
}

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

bool appendShared(const std::filesystem::path& path, std::string_view bytes) {
    UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return false;
    // Where appending is not one indivisible operation (Wine, network shares),
    // two writers could land on the same end of the file and one entry would
    // be lost. A lock on one byte far beyond any real content, which blocks
    // no reader or writer of the log's text, keeps our own writers in turn.
    // It is waited for only a little: a holder that hangs costs at most the
    // ordering, never the entry.
    OVERLAPPED lockRegion{};
    lockRegion.Offset = 0xFFFFFFFE;
    lockRegion.OffsetHigh = 0x7FFFFFFF;
    bool locked = false;
    for (int attempt = 0; attempt < 200 && !locked; ++attempt) {
        locked = LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                            &lockRegion) != 0;
        if (!locked) Sleep(5);
    }
    // Offsets of all ones ask for a write at the end of the file.
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    const bool ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &atEnd) != 0 &&
                    written == bytes.size();
    if (locked) UnlockFileEx(file.get(), 0, 1, 0, &lockRegion);
    return ok;
}

std::string errorText(const std::error_code& error) {
    if (error.category() != std::system_category()) return error.message();
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(error.value()), 0,
                                  reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return error.message();
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return narrow(text) + " (os error " + std::to_string(error.value()) + ")";
}

std::string pathText(const std::filesystem::path& path) { return narrow(path.native()); }

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(widen(text)); }

std::int64_t systemTimeNanoseconds() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    ULARGE_INTEGER ticks;
    ticks.LowPart = ft.dwLowDateTime;
    ticks.HighPart = ft.dwHighDateTime;
    // 100 ns ticks since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    constexpr std::int64_t kEpochTicks = 116444736000000000LL;
    return (static_cast<std::int64_t>(ticks.QuadPart) - kEpochTicks) * 100;
}

std::optional<std::filesystem::path> knownFolder(KnownFolder folder) {
    const KNOWNFOLDERID& id = folder == KnownFolder::Programs ? FOLDERID_Programs : FOLDERID_Desktop;
    PWSTR buffer = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &buffer);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && buffer != nullptr && buffer[0] != L'\0') result = std::filesystem::path(buffer);
    CoTaskMemFree(buffer);  // freed on failure too; null is allowed
    return result;
}

void writeStderr(std::string_view text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::optional<std::filesystem::path> executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(std::move(buffer));
        }
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zundel::platform
