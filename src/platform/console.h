#pragma once

#include <string_view>

namespace zundel::platform {

// Writes `text` to the standard error stream; a process without one (the
// normal case for a GUI program) silently writes nothing.
void writeStderr(std::string_view text);

}  // namespace zundel::platform
