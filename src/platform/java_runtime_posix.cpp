// Linux: how a Java runtime is laid out and fed.
#include "platform/java_runtime.h"

namespace zundel::platform {

std::string_view javaProgramName() { return "java"; }
std::string_view pathListSeparator() { return ":"; }

}  // namespace zundel::platform
