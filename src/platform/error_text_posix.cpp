// Linux: the system's description of an error code.
#include "platform/error_text.h"

namespace zundel::platform {

std::string errorText(const std::error_code& error) {
    if (error.value() == 0) return std::string(kNoErrorCode);
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return error.message() + " (os error " + std::to_string(error.value()) + ")";
    return error.message();
}

}  // namespace zundel::platform
