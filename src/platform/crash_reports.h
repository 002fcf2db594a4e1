#pragma once

#include <string_view>

namespace zundel::platform {

// Routes crashes that the system reports to the process (Windows: unhandled
// structured exceptions on any thread) to `report`, on the crashing thread,
// with a one-line description of the exception. `report` must not return;
// the fatal-error path ends the process. Does nothing elsewhere.
void reportUnhandledExceptions(void (*report)(std::string_view description));

}  // namespace zundel::platform
