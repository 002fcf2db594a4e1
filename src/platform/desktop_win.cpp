// Windows: handing a folder to the file manager and an address to the browser.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/desktop.h"
#include "platform/unique_handle_win.h"
#include "platform/utf16_win.h"

namespace zundel::platform {

std::error_code openFolder(const std::filesystem::path& folder) {
    wchar_t windowsDirectory[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windowsDirectory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {static_cast<int>(GetLastError()), std::system_category()};
    std::wstring explorer = std::wstring(windowsDirectory, length) + L"\\explorer.exe";
    // Explorer parses its argument itself and does not take forward slashes
    // (it opens the user's documents instead).
    std::vector<std::wstring> arguments{std::filesystem::path(folder).make_preferred().native()};
    std::wstring commandLine = buildCommandLine<wchar_t>(explorer, arguments);

    // Standard input, output and error on the null device: one inheritable
    // handle, and only that one handed to the new process.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle null(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
    if (null.get() == INVALID_HANDLE_VALUE) return {static_cast<int>(GetLastError()), std::system_category()};
    HANDLE handles[] = {null.get()};
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listBytes(listSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &listSize))
        return {static_cast<int>(GetLastError()), std::system_category()};
    std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, decltype(&DeleteProcThreadAttributeList)> attributeGuard(
        attributes, &DeleteProcThreadAttributeList);
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                   nullptr))
        return {static_cast<int>(GetLastError()), std::system_category()};

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null.get();
    startup.StartupInfo.hStdOutput = null.get();
    startup.StartupInfo.hStdError = null.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(explorer.c_str(), commandLine.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &startup.StartupInfo, &info))
        return {static_cast<int>(GetLastError()), std::system_category()};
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
    if (SUCCEEDED(com)) CoUninitialize();
    // Values up to 32 are errors.
    if (result <= 32) return {static_cast<int>(result), std::system_category()};
    return {};
}

}  // namespace zundel::platform
