// Starting programs on Windows.
#include <windows.h>

#include <memory>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/unique_handle_win.h"
#include "platform/utf16_win.h"

namespace zundel::platform {

using win::narrow;
using win::widen;

namespace {

// Converts between the UTF-8 strings of the interface and the UTF-16 forms Windows uses for
// environments and command lines. currentEnvironment walks the system's block and startDetached
// builds one in the same layout, so variables read by the first can be changed and handed to the
// second. EnvironmentStringsFree lets a unique_ptr release the system's copy on every return.
struct EnvironmentStringsFree {
    void operator()(wchar_t* block) const { FreeEnvironmentStringsW(block); }
};

bool holdsNul(std::wstring_view text) { return text.find(L'\0') != std::wstring_view::npos; }

}  // namespace

Environment currentEnvironment() {
    Environment environment;
    std::unique_ptr<wchar_t, EnvironmentStringsFree> block(GetEnvironmentStringsW());
    if (!block) return environment;
    for (const wchar_t* entry = block.get(); *entry != L'\0';) {
        std::wstring_view text(entry);
        // Steps over the text and its NUL before any continue, so a skipped entry cannot stall the
        // loop; an empty string marks the end of the block.
        entry += text.size() + 1;
        // Names may begin with '=' (the per-drive current directories, "=C:=C:\dir"),
        // so the separator is the first '=' after the first character.
        std::size_t equals = text.find(L'=', 1);
        if (equals == std::wstring_view::npos) continue;
        environment.push_back({narrow(text.substr(0, equals)), narrow(text.substr(equals + 1))});
    }
    return environment;
}

bool sameVariableName(std::string_view a, std::string_view b) {
    std::wstring wideA = widen(a);
    std::wstring wideB = widen(b);
    // The comparison is ordinal and ignores case, so Path and PATH match whatever the user's
    // locale.
    return CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

std::error_code startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const Environment& environment, const std::filesystem::path& workingDirectory) {
    const std::wstring& programText = program.native();
    // The program's path may not hold a quote, which would break its quoting in the command line.
    if (holdsNul(programText) || programText.find(L'"') != std::wstring::npos || holdsNul(workingDirectory.native()))
        return std::make_error_code(std::errc::invalid_argument);
    std::vector<std::wstring> wideArguments;
    wideArguments.reserve(arguments.size());
    for (const auto& argument : arguments) {
        wideArguments.push_back(widen(argument));
        if (holdsNul(wideArguments.back())) return std::make_error_code(std::errc::invalid_argument);
    }
    std::wstring commandLine = buildCommandLine<wchar_t>(programText, wideArguments);

    // A Unicode environment block: "name=value" strings, each ending in NUL,
    // and one more NUL at the end, in the order given.
    std::wstring block;
    for (const auto& variable : environment) {
        std::wstring entry = widen(variable.name) + L"=" + widen(variable.value);
        // A NUL inside an entry would end it early, and what follows would be read as another
        // variable.
        if (holdsNul(entry)) return std::make_error_code(std::errc::invalid_argument);
        block += entry;
        block.push_back(L'\0');
    }
    // With no variables the block still needs two NULs. Otherwise the last entry's own NUL is the
    // first of them: A=1 and B=2 give A=1, NUL, B=2, NUL, NUL.
    if (environment.empty()) block.push_back(L'\0');
    block.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The only flag says that the block is UTF-16.
    if (!CreateProcessW(programText.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(),
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &info))
        return {static_cast<int>(GetLastError()), std::system_category()};
    // Owned only to be closed on return; closing these handles does not end the started process.
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    return {};
}

}  // namespace zundel::platform
