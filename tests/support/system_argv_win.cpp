/*
 * Has the system split the line and copies the arguments into strings of their own, which outlive
 * the system's block.
 */
#include "support/system_argv_win.h"

#include <windows.h>
#include <shellapi.h>

#include <stdexcept>

namespace zundel::test {

std::vector<std::wstring> systemArgv(const std::wstring& line) {
    int count = 0;
    // For an empty line the system returns the running program's path.
    wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
    if (parsed == nullptr) throw std::runtime_error("CommandLineToArgvW failed");
    std::vector<std::wstring> arguments(parsed, parsed + count);
    LocalFree(parsed);
    return arguments;
}

}  // namespace zundel::test
