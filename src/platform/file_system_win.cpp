/*
 * Examines paths by their Win32 attributes and makes, lists and removes directories with direct
 * Win32 calls. The tests for a directory, for a file and for its size share one lookup, which
 * opens a handle only for a reparse point, so that the answer describes what the link leads to.
 * The presence test takes the attributes of the name itself and does not go through that lookup.
 * Failures become false, no value or an error code made from the thread's last error.
 */
#include <windows.h>

#include <memory>

#include "platform/file_system.h"
#include "platform/unique_handle_win.h"

namespace zundel::platform {

namespace {

// Must run directly after the failed call, since later Win32 calls on this thread may overwrite
// the value.
std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

struct FindCloser {
    void operator()(HANDLE find) const {
        // A failed search start gives INVALID_HANDLE_VALUE, not null, and unique_ptr skips its
        // deleter only for null.
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
    }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

// The attributes and size of what stands at `path`, links followed.
struct Followed {
    DWORD attributes;
    std::uint64_t size;
};

std::optional<Followed> followed(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // The high half moves up 32 bits before the low half is added: high 1 and low 5 give
        // 4294967301 bytes.
        return Followed{data.dwFileAttributes, std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow};
    }
    // A link (or another reparse point): what opening it reaches. Reading
    // the attributes conflicts with no other opener's sharing.
    const UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE || file.get() == nullptr) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return Followed{info.dwFileAttributes, std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow};
}

}  // namespace

bool isDirectory(const std::filesystem::path& path) {
    const auto found = followed(path);
    return found && (found->attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isRegularFile(const std::filesystem::path& path) {
    const auto found = followed(path);
    return found && !(found->attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& path) {
    const auto found = followed(path);
    if (!found || (found->attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return found->size;
}

bool isPresent(const std::filesystem::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::error_code createDirectories(const std::filesystem::path& path) {
    if (isDirectory(path)) return {};
    const std::filesystem::path parent = path.parent_path();
    // The recursion ends at an existing directory, at an empty parent (a bare relative name) or at
    // a root, which is its own parent. For C:/a/b it makes C:/a first.
    if (!parent.empty() && parent != path) {
        if (std::error_code error = createDirectories(parent)) return error;
    }
    if (CreateDirectoryW(path.c_str(), nullptr)) return {};
    // Kept before isDirectory makes further system calls. The code for an existing name is also
    // given when a file stands there, hence the second test below.
    const std::error_code error = lastError();
    // Made by another process meanwhile (or by the step before, for a path
    // that ends in a separator).
    if (error.value() == ERROR_ALREADY_EXISTS && isDirectory(path)) return {};
    return error;
}

std::vector<std::filesystem::path> directoryEntries(const std::filesystem::path& directory, std::error_code& error) {
    std::vector<std::filesystem::path> entries;
    WIN32_FIND_DATAW data;
    const UniqueFind find(FindFirstFileExW((directory / L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (find.get() == INVALID_HANDLE_VALUE) {
        error = lastError();
        return entries;
    }
    error.clear();
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") entries.push_back(directory / data.cFileName);
    } while (FindNextFileW(find.get(), &data));
    // FindNextFileW returns zero both at the end of the listing and on a failure; only the last
    // error tells them apart.
    if (GetLastError() != ERROR_NO_MORE_FILES) error = lastError();
    return entries;
}

bool removeEmptyDirectory(const std::filesystem::path& path) { return RemoveDirectoryW(path.c_str()) != 0; }

}  // namespace zundel::platform
