// Ending the process at once, without the orderly shutdown of the C++
// runtime.
#pragma once

namespace zundel::platform {

// Ends the process at once with `status`. No destructors of static objects and
// no exit handlers run, so threads that still work (the update worker after the
// window has closed) cannot meet objects that are being torn down; they simply
// end with the process.
[[noreturn]] void exitNow(int status);

// Ends the process at once with the platform's abnormal-termination status:
// nothing unwinds and no further code of the program runs.
[[noreturn]] void failFast();

}  // namespace zundel::platform
