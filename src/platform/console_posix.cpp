// Linux: the standard error stream.
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace zundel::platform {

// One write may take only part of the text, so the loop drops what was written and sends the rest.
void writeStderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        // Any error but EINTR ends the attempt silently.
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace zundel::platform
