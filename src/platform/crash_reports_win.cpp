// Windows: unhandled structured exceptions, described in one line.
#include <windows.h>

#include <cstdio>

#include "platform/crash_reports.h"

namespace zundel::platform {

namespace {

// Shared by the registration and the filter, whose signature has no room for a context pointer.
void (*gCrashReport)(std::string_view) = nullptr;

// Returns string literals, so the result needs no freeing and stays valid while the process is
// crashing.
const char* exceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
        case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
        case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
        case EXCEPTION_BREAKPOINT: return "breakpoint";
        default: return "exception";
    }
}

LONG WINAPI unhandledException(EXCEPTION_POINTERS* pointers) {
    char text[160];
    // A missing record is handled apart: the text then names neither code nor address.
    const EXCEPTION_RECORD* record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    if (record == nullptr) {
        std::snprintf(text, sizeof text, "unhandled structured exception");
    } else {
        std::snprintf(text, sizeof text, "unhandled structured exception 0x%08lX (%s) at address %p",
                      static_cast<unsigned long>(record->ExceptionCode), exceptionName(record->ExceptionCode),
                      record->ExceptionAddress);
    }
    // `text` lives in this stack frame, so the callback may use the view only during the call.
    if (gCrashReport != nullptr) gCrashReport(text);
    // Without a callback the crash is not swallowed: the system carries on with its own handling.
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void reportUnhandledExceptions(void (*report)(std::string_view)) {
    // Set first, so that a crash right after the filter is installed already finds the callback.
    gCrashReport = report;
    SetUnhandledExceptionFilter(&unhandledException);
}

}  // namespace zundel::platform
