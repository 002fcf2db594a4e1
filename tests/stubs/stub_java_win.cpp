/*
 * Gathers the program's own path, its parsed arguments, the raw command line, the working
 * directory and the environment from the wide-character Windows calls, and turns each recorded
 * text into UTF-8 through narrow. writeRecord then stores the items, and its result is the exit
 * status.
 */
#include <windows.h>

#include <filesystem>
#include <string>

#include "stubs/stub_java.h"

// Arguments exactly as the C runtime parses them: no wildcard expansion.
extern "C" {
int _dowildcard = 0;
}

namespace {

std::string narrow(std::wstring_view text) {
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    // With no output buffer the call only measures; the second one fills a string of exactly that
    // size.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    zundel::stub::Observation observation;
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    observation.self = std::filesystem::path(self);
    if (argc > 0) observation.items.emplace_back("program", narrow(argv[0]));
    for (int i = 1; i < argc; ++i) observation.items.emplace_back("arg", narrow(argv[i]));
    observation.items.emplace_back("commandline", narrow(GetCommandLineW()));
    std::wstring directory(32768, L'\0');
    directory.resize(GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
    observation.items.emplace_back("cwd", narrow(directory));
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0';) {
            std::wstring_view text(entry);
            observation.items.emplace_back("env", narrow(text));
            // The block is a run of zero-terminated strings closed by an empty one, so the step is
            // the text plus its terminator.
            entry += text.size() + 1;
        }
        FreeEnvironmentStringsW(block);
    }
    return zundel::stub::writeRecord(observation);
}
