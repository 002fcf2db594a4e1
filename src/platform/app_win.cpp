// Windows: ending the process, the desktop, the title bar, crashes.
#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/crash_reports.h"
#include "platform/desktop.h"
#include "platform/process_end.h"
#include "platform/window_frame.h"
#include "platform/unique_handle_win.h"
#include "platform/utf16_win.h"

namespace zundel::platform {

namespace {

// The system passes the filter no context of ours, so the callback waits here; null until
// reportUnhandledExceptions sets it.
void (*gCrashReport)(std::string_view) = nullptr;

// Codes not listed fall back to "exception"; the report prints the number as well, so they can
// still be told apart.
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

// Runs on the crashing thread and formats into a stack buffer, so describing the crash needs no
// heap string. An access violation reads "unhandled structured exception 0xC0000005 (access
// violation) at address ...".
LONG WINAPI unhandledException(EXCEPTION_POINTERS* pointers) {
    // The longest name, "integer division by zero", with a 16-digit address makes 96 characters
    // and the terminator; snprintf would cut anything longer.
    char text[160];
    const EXCEPTION_RECORD* record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    if (record == nullptr) {
        std::snprintf(text, sizeof text, "unhandled structured exception");
    } else {
        std::snprintf(text, sizeof text, "unhandled structured exception 0x%08lX (%s) at address %p",
                      static_cast<unsigned long>(record->ExceptionCode), exceptionName(record->ExceptionCode),
                      record->ExceptionAddress);
    }
    if (gCrashReport != nullptr) gCrashReport(text);
    // Reached only when no callback is set or it returns; the system then goes on with its usual
    // crash handling.
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// Called directly, ExitProcess skips this program's own exit handlers, though loaded DLLs are
// still told that the process is ending.
void exitNow(int status) { ExitProcess(static_cast<UINT>(status)); }

std::error_code openFolder(const std::filesystem::path& folder) {
    wchar_t windowsDirectory[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windowsDirectory, MAX_PATH);
    // A return of MAX_PATH or more is the size needed, not a length written, so the buffer must
    // not be used then.
    if (length == 0 || length >= MAX_PATH) return {static_cast<int>(GetLastError()), std::system_category()};
    // The full path keeps CreateProcessW from searching other directories for the program.
    std::wstring explorer = std::wstring(windowsDirectory, length) + L"\\explorer.exe";
    std::vector<std::wstring> arguments{folder.native()};
    std::wstring commandLine = buildCommandLine<wchar_t>(explorer, arguments);

    // Standard input, output and error on the null device: one inheritable
    // handle, and only that one handed to the new process.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle null(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
    if (null.get() == INVALID_HANDLE_VALUE) return {static_cast<int>(GetLastError()), std::system_category()};
    HANDLE handles[] = {null.get()};
    SIZE_T listSize = 0;
    // This first call is expected to fail; it only stores the number of bytes the list needs in
    // listSize.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listBytes(listSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &listSize))
        return {static_cast<int>(GetLastError()), std::system_category()};
    // The guard is made only once the list is initialised, and is destroyed before listBytes,
    // whose memory it works on.
    std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, decltype(&DeleteProcThreadAttributeList)> attributeGuard(
        attributes, &DeleteProcThreadAttributeList);
    // The list keeps a pointer to `handles` and no copy, so that array has to live until the list
    // is deleted.
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                   nullptr))
        return {static_cast<int>(GetLastError()), std::system_category()};

    STARTUPINFOEXW startup{};
    // The size of the extended structure goes here; together with EXTENDED_STARTUPINFO_PRESENT it
    // makes the system read lpAttributeList.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null.get();
    startup.StartupInfo.hStdOutput = null.get();
    startup.StartupInfo.hStdError = null.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    // Inheritance must be TRUE for the handle list to work, and the list then narrows it to the
    // null device. The command line is passed as a writable buffer because CreateProcessW may
    // change it.
    if (!CreateProcessW(explorer.c_str(), commandLine.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &startup.StartupInfo, &info))
        return {static_cast<int>(GetLastError()), std::system_category()};
    // Both handles are owned only to be closed; closing them does not end the started program.
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    return {};
}

std::error_code openUrl(std::string_view url) {
    std::wstring wide = win::widen(url);
    // Some URL handlers are COM objects; the GUI thread may or may not have
    // COM initialised already, so it is initialised around the call.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Only a successful initialisation is balanced, S_FALSE (already initialised) included. If the
    // thread already uses another COM mode the call fails, and there is nothing to undo.
    if (SUCCEEDED(com)) CoUninitialize();
    // Values up to 32 are errors.
    if (result <= 32) return {static_cast<int>(result), std::system_category()};
    return {};
}

void useDarkTitleBar(void* nativeWindow) {
    BOOL dark = TRUE;
    // DWMWA_USE_IMMERSIVE_DARK_MODE; older systems refuse it, which is fine.
    DwmSetWindowAttribute(static_cast<HWND>(nativeWindow), 20, &dark, sizeof dark);
}

void reportUnhandledExceptions(void (*report)(std::string_view)) {
    // The callback is stored before the filter is installed, so the filter never runs without it.
    // There is one slot for the whole process: a later call replaces the earlier callback.
    gCrashReport = report;
    SetUnhandledExceptionFilter(&unhandledException);
}

}  // namespace zundel::platform
