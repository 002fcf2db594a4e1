// The operating system's own words for an error code.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace zundel::platform {

// The operating system's own description of an error code, as the program
// shows it: for a system error its message followed by " (os error N)"
// (Linux: errno values of the system or the generic category; Windows: codes
// of the system category that the system has a message for); otherwise the
// category's message alone. A code of 0, of any category, is a call that
// failed without the system saying why; it reads as kNoErrorCode, never as
// the system's "Success".
std::string errorText(const std::error_code& error);

// The cause given for a failed call that left no error code.
inline constexpr std::string_view kNoErrorCode = "no error code from the system";

}  // namespace zundel::platform
