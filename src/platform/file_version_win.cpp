// Windows: the fixed file version of an executable's version resource.
#include <windows.h>

#include <memory>

#include "platform/file_version.h"

namespace zundel::platform {

FileVersion readFileVersion(const std::filesystem::path& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::unique_ptr<unsigned char[]> data(new unsigned char[size]);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.get())) return {};
    void* block = nullptr;
    UINT length = 0;
    // The block found for the root lies inside data, so data must outlive fixed. The length is
    // checked before the structure is read.
    if (!VerQueryValueW(data.get(), L"\\", &block, &length) || block == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return {};
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    // Each 32-bit half holds two parts, the higher word first: 0x00020005 in dwFileVersionMS gives
    // major 2 and minor 5.
    return FileVersion{{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                        HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)}};
}

}  // namespace zundel::platform
