#pragma once

namespace zundel::platform {

// Ends the process at once with `status`. No destructors of static objects and
// no exit handlers run, so threads that still work (the update worker after the
// window has closed) cannot meet objects that are being torn down; they simply
// end with the process.
[[noreturn]] void exitNow(int status);

}  // namespace zundel::platform
