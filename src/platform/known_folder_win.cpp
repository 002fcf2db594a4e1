// Windows: the shell's known folders.
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

#include "platform/known_folder.h"

namespace zundel::platform {

std::optional<std::filesystem::path> knownFolder(KnownFolder folder) {
    const KNOWNFOLDERID& id = folder == KnownFolder::Programs ? FOLDERID_Programs : FOLDERID_Desktop;
    PWSTR buffer = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &buffer);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && buffer != nullptr && buffer[0] != L'\0') result = std::filesystem::path(buffer);
    CoTaskMemFree(buffer);  // freed on failure too; null is allowed
    return result;
}

}  // namespace zundel::platform
