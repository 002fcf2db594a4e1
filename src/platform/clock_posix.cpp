// Linux: the system clock.
#include <ctime>

#include "platform/clock.h"

namespace zundel::platform {

std::int64_t systemTimeNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace zundel::platform
