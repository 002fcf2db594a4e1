#pragma once

#include <cstdint>

namespace zundel::platform {

// The system clock (UTC) in nanoseconds since 1970-01-01 00:00:00 UTC, read
// with sub-second precision; negative when the clock reads earlier.
std::int64_t systemTimeNanoseconds();

}  // namespace zundel::platform
