#include <windows.h>

#include "platform/tree_files.h"
#include "platform/unique_handle_win.h"

namespace zundel::platform {

namespace {
std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }
HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Whether `path` is a reparse point whose tag marks a name surrogate
// (symbolic links, junctions); such an item is a link, not its target.
bool isNameSurrogate(const std::filesystem::path& path, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return true;  // a reparse point we cannot read: never follow it
    FindClose(find);
    return IsReparseTagNameSurrogate(data.dwReserved0);
}
}  // namespace

bool isDirectoryNotLink(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !isNameSurrogate(path, attributes);
}

bool isLink(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && isNameSurrogate(path, attributes);
}

std::vector<ListedItem> listDirectory(const std::filesystem::path& directory, std::error_code& error) {
    std::vector<ListedItem> items;
    WIN32_FIND_DATAW data;
    // The basic level leaves out the short names; large fetches read many
    // entries per call to the file system.
    HANDLE find = FindFirstFileExW((directory / L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        error = lastError();
        return items;
    }
    error.clear();
    struct FindCloser {
        HANDLE handle;
        ~FindCloser() { FindClose(handle); }
    } closer{find};
    do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") continue;
        // For a reparse point the listing carries its tag in dwReserved0.
        const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                          IsReparseTagNameSurrogate(data.dwReserved0);
        items.push_back({directory / name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link});
    } while (FindNextFileW(find, &data));
    return items;
}

bool removeFileOrLink(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A link to a directory is itself a directory entry and goes with
    // RemoveDirectoryW, which removes the link and not its target.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return RemoveDirectoryW(path.c_str()) != 0;
    return DeleteFileW(path.c_str()) != 0;
}

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? std::error_code() : lastError();
}

std::error_code checkReplaceable(const std::filesystem::path& path) {
    // Asking for the right to delete fails, as the rename would, while
    // another handle of the file does not share deletion.
    HANDLE file = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return {static_cast<int>(error), std::system_category()};
    }
    CloseHandle(file);
    return {};
}

bool isHeldByAnotherProgram(const std::error_code& error) {
    return error.category() == std::system_category() &&
           (error.value() == ERROR_SHARING_VIOLATION || error.value() == ERROR_LOCK_VIOLATION);
}

std::error_code copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return CopyFileW(from.c_str(), to.c_str(), FALSE) ? std::error_code() : lastError();
}

std::error_code makeExecutable(const std::filesystem::path&) { return {}; }

std::unique_ptr<OutputFile> OutputFile::create(const std::filesystem::path& path, std::error_code& error) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastError();
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<OutputFile>(new OutputFile(reinterpret_cast<std::intptr_t>(file)));
}

OutputFile::~OutputFile() {
    if (open_) CloseHandle(toHandle(handle_));
}

std::error_code OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(toHandle(handle_), bytes.data(), chunk, &written, nullptr)) return lastError();
        bytes.remove_prefix(written);
    }
    return {};
}

std::error_code OutputFile::close() {
    if (!open_) return {};
    open_ = false;
    return CloseHandle(toHandle(handle_)) ? std::error_code() : lastError();
}

std::unique_ptr<InputFile> InputFile::open(const std::filesystem::path& path, std::error_code& error) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastError();
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<InputFile>(new InputFile(reinterpret_cast<std::intptr_t>(file)));
}

std::unique_ptr<InputFile> InputFile::openRegular(const std::filesystem::path& path, std::uint64_t& size,
                                                  std::error_code& error) {
    auto file = open(path, error);
    if (!file) return nullptr;
    // A directory cannot be opened without backup semantics; what is left to
    // tell apart are devices and pipes, which have no standard information.
    FILE_STANDARD_INFO info;
    if (GetFileType(toHandle(file->handle_)) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(toHandle(file->handle_), FileStandardInfo, &info, sizeof info) ||
        info.Directory) {
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
    return file;
}

InputFile::~InputFile() { CloseHandle(toHandle(handle_)); }

std::size_t InputFile::read(char* buffer, std::size_t size, std::error_code& error) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(toHandle(handle_), buffer, chunk, &got, nullptr)) {
        error = lastError();
        return 0;
    }
    error.clear();
    return got;
}

}  // namespace zundel::platform
