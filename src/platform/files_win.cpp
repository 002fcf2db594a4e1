// Windows: appending to a file that others may use meanwhile.
#include <windows.h>

#include "platform/files.h"
#include "platform/unique_handle_win.h"

namespace zundel::platform {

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

}  // namespace zundel::platform
