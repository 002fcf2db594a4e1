// Windows: paths are UTF-16.
#include "platform/text.h"
#include "platform/utf16_win.h"

namespace zundel::platform {

// Each unpaired surrogate becomes one U+FFFD, so such a path does not convert back to itself.
std::string pathText(const std::filesystem::path& path) { return win::narrow(path.native()); }

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(win::widen(text)); }

}  // namespace zundel::platform
