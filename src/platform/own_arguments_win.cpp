// Windows: the own command line, as CommandLineToArgvW splits it, and
// starting a program with its raw tail.
#include <windows.h>
#include <shellapi.h>

#include <optional>

#include "platform/command_line_tail.h"
#include "platform/env.h"
#include "platform/own_arguments.h"
#include "platform/unique_handle_win.h"
#include "platform/utf16_win.h"

namespace zundel::platform {

using win::narrow;
using win::widen;

namespace {

// Reads this process's command line in two ways: ownArguments splits it into converted arguments,
// each marked by validUtf16 with whether its UTF-16 was well formed, and startWithOwnArguments
// hands the unsplit tail to another program. That start sets one variable in this process's own
// environment, so until it is restored the whole process sees the new value.
bool validUtf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high half needs a low half right after it: 0xD83D 0xDE00 passes and is skipped as
            // a pair, while a low half met on its own fails below.
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return false;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
    }
    return true;
}

}  // namespace

std::vector<OwnArgument> ownArguments() {
    std::vector<OwnArgument> arguments;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) return arguments;
    // Index 0 is the program's own name and is left out. Validity is tested on the wide original,
    // not on the converted text.
    for (int i = 1; i < count; ++i) arguments.push_back({narrow(list[i]), validUtf16(list[i])});
    LocalFree(list);
    return arguments;
}

std::error_code startWithOwnArguments(const std::filesystem::path& program,
                                      const std::filesystem::path& workingDirectory, std::string_view name,
                                      std::string_view value) {
    const std::wstring& programText = program.native();
    // A quote would end the quoted program name early, and a NUL would cut the C strings passed to
    // CreateProcessW.
    if (programText.find(L'"') != std::wstring::npos || programText.find(L'\0') != std::wstring::npos ||
        workingDirectory.native().find(L'\0') != std::wstring::npos)
        return std::make_error_code(std::errc::invalid_argument);
    std::wstring commandLine = L"\"" + programText + L"\"";
    std::wstring_view tail = commandLineTail(std::wstring_view(GetCommandLineW()));
    if (!tail.empty()) {
        commandLine += L' ';
        commandLine += tail;
    }

    // The new process inherits our environment block exactly as it is (no
    // round trip through UTF-8), with the variable set for the moment of the
    // start and restored afterwards.
    std::wstring wideName = widen(name);
    std::optional<std::filesystem::path> saved = getEnvPath(name);
    if (!SetEnvironmentVariableW(wideName.c_str(), widen(value).c_str()))
        return {static_cast<int>(GetLastError()), std::system_category()};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    BOOL started = CreateProcessW(programText.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &info);
    // Read before the restore below, which can overwrite the thread's last error.
    DWORD error = GetLastError();
    // Null deletes the variable, so one that was unset before is unset again.
    SetEnvironmentVariableW(wideName.c_str(), saved ? saved->c_str() : nullptr);
    if (!started) return {static_cast<int>(error), std::system_category()};
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    return {};
}

}  // namespace zundel::platform
