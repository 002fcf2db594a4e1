// Linux: a copy carries no download mark.
#include "platform/download_mark.h"

namespace zundel::platform {

std::error_code removeDownloadMark(const std::filesystem::path&) { return {}; }

}  // namespace zundel::platform
