// Linux: ending the process at once.
#include <unistd.h>

#include <cstdlib>

#include "platform/process_exit.h"

namespace zundel::platform {

void exitNow(int status) { ::_exit(status); }

void failFast() { std::abort(); }

}  // namespace zundel::platform
