#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/directory_lock.h"

namespace zundel::platform {

namespace {

std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// "Local\zundel-lock-" and 16 hexadecimal digits of a hash of the
// directory's full path, with "/" read as "\", without trailing separators
// and in upper case, so that the spellings of one directory meet on one name.
std::wstring mutexName(const std::filesystem::path& directory) {
    std::wstring full = directory.native();
    if (const DWORD size = GetFullPathNameW(directory.c_str(), 0, nullptr, nullptr); size > 0) {
        std::wstring buffer(size, L'\0');
        const DWORD length = GetFullPathNameW(directory.c_str(), size, buffer.data(), nullptr);
        if (length > 0 && length < size) {
            buffer.resize(length);
            full = std::move(buffer);
        }
    }
    for (wchar_t& c : full) {
        if (c == L'/') c = L'\\';
    }
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    if (!full.empty()) {
        const int length = static_cast<int>(full.size());
        std::wstring upper(full.size(), L'\0');
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.data(), length, upper.data(), length, nullptr,
                          nullptr, 0) == length) {
            full = std::move(upper);
        }
    }
    // FNV-1a, 64 bits, over the UTF-16 units.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const wchar_t c : full) {
        for (const unsigned byte : {static_cast<unsigned>(c) & 0xffu, (static_cast<unsigned>(c) >> 8) & 0xffu}) {
            hash ^= byte;
            hash *= 0x100000001b3ULL;
        }
    }
    wchar_t digits[17];
    std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return L"Local\\zundel-lock-" + std::wstring(digits);
}

// A handle of the directory's mutex, owned by this thread, or null.
HANDLE ownedMutex(const std::filesystem::path& directory, bool wait, std::error_code& error) {
    // Not inheritable: a program we start (the launcher) gets no handle of it.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName(directory).c_str());
    if (mutex == nullptr) {
        error = lastError();
        return nullptr;
    }
    // An abandoned mutex (its holder ended without releasing it) is ours now.
    switch (WaitForSingleObject(mutex, wait ? INFINITE : 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            error.clear();
            return mutex;
        case WAIT_TIMEOUT:
            error.clear();
            break;
        default:
            error = lastError();
            break;
    }
    CloseHandle(mutex);
    return nullptr;
}

}  // namespace

std::unique_ptr<DirectoryLock> DirectoryLock::tryTake(const std::filesystem::path& directory,
                                                      std::error_code& error) {
    HANDLE mutex = ownedMutex(directory, false, error);
    return mutex == nullptr ? nullptr
                            : std::unique_ptr<DirectoryLock>(new DirectoryLock(reinterpret_cast<std::intptr_t>(mutex)));
}

std::unique_ptr<DirectoryLock> DirectoryLock::take(const std::filesystem::path& directory, std::error_code& error) {
    HANDLE mutex = ownedMutex(directory, true, error);
    return mutex == nullptr ? nullptr
                            : std::unique_ptr<DirectoryLock>(new DirectoryLock(reinterpret_cast<std::intptr_t>(mutex)));
}

DirectoryLock::~DirectoryLock() {
    HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

}  // namespace zundel::platform
