// Linux: the running executable, as the kernel names it.
#include <system_error>

#include "platform/self.h"

namespace zundel::platform {

std::optional<std::filesystem::path> executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

}  // namespace zundel::platform
