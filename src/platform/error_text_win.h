// The system's text for a Win32 error code, for Windows-only code outside the
// platform library (the Win32 window host).
#pragma once

#include <string>

namespace zundel::platform::win {

// The system's message for `code` (a GetLastError value) followed by
// " (os error N)"; where the system has no message for it,
// "system error N (os error N)"; for 0 (the call set no error code),
// kNoErrorCode.
std::string systemErrorText(unsigned long code);

}  // namespace zundel::platform::win
