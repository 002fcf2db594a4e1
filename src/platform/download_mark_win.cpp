// Windows: the mark of the web is the file's "Zone.Identifier" stream.
#include <windows.h>

#include "platform/download_mark.h"

namespace zundel::platform {

std::error_code removeDownloadMark(const std::filesystem::path& file) {
    if (DeleteFileW(downloadMarkStream(file).c_str())) return {};
    const DWORD error = GetLastError();
    // No such stream; or a file system that has no streams (FAT) and so
    // takes the colon for part of an invalid name.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) return {};
    return {static_cast<int>(error), std::system_category()};
}

}  // namespace zundel::platform
