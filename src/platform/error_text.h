// The operating system's own words for an error code.
#pragma once

#include <string>
#include <system_error>

namespace zundel::platform {

// The operating system's own description of an error code: for the system's
// codes its message followed by " (os error N)"; for codes of other
// categories, and on Windows for a system code the system has no message
// for, the category's message alone.
std::string errorText(const std::error_code& error);

}  // namespace zundel::platform
