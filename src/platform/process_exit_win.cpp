// Windows: ending the process at once.
#include <windows.h>

#include "platform/process_exit.h"

namespace zundel::platform {

void exitNow(int status) { ExitProcess(static_cast<UINT>(status)); }

void failFast() {
    // Terminates at once: no handlers, no unwinding. Should the fail-fast
    // service be missing, the process is ended by force all the same.
    RaiseFailFastException(nullptr, nullptr, 0);
    TerminateProcess(GetCurrentProcess(), 0xC0000409 /* STATUS_STACK_BUFFER_OVERRUN */);
    __builtin_unreachable();
}

}  // namespace zundel::platform
