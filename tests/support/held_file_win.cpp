#include <windows.h>

#include "support/held_file.h"

namespace zundel::test {

namespace {
class WindowsHeldFile : public HeldFile {
public:
    explicit WindowsHeldFile(HANDLE handle) : handle_(handle) {}
    ~WindowsHeldFile() override { CloseHandle(handle_); }

private:
    HANDLE handle_;
};
}  // namespace

std::unique_ptr<HeldFile> HeldFile::open(const std::filesystem::path& path) {
    // No FILE_SHARE_DELETE: a rename onto the file fails while it is open.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsHeldFile>(handle);
}

}  // namespace zundel::test
