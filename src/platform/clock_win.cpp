// Windows: the system clock.
#include <windows.h>

#include "platform/clock.h"

namespace zundel::platform {

std::int64_t systemTimeNanoseconds() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    ULARGE_INTEGER ticks;
    ticks.LowPart = ft.dwLowDateTime;
    ticks.HighPart = ft.dwHighDateTime;
    // 100 ns ticks since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    constexpr std::int64_t kEpochTicks = 116444736000000000LL;
    return (static_cast<std::int64_t>(ticks.QuadPart) - kEpochTicks) * 100;
}

}  // namespace zundel::platform
