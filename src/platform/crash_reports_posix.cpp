// Linux: there are no structured exceptions to route; nothing to do.
#include "platform/crash_reports.h"

namespace zundel::platform {

void reportUnhandledExceptions(void (*)(std::string_view)) {}

}  // namespace zundel::platform
