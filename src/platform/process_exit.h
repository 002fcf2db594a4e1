#pragma once

namespace zundel::platform {

// Ends the process at once with the platform's abnormal-termination status:
// nothing unwinds and no further code of the program runs.
[[noreturn]] void failFast();

}  // namespace zundel::platform
