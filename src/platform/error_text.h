// The operating system's own words for an error code.
#pragma once

#include <string>
#include <system_error>

namespace zundel::platform {

// The operating system's own description of an error code, as the program
// shows it: for a system error its message followed by " (os error N)"
// (Linux: errno values of the system or the generic category; Windows: codes
// of the system category that the system has a message for); otherwise the
// category's message alone.
std::string errorText(const std::error_code& error);

}  // namespace zundel::platform
