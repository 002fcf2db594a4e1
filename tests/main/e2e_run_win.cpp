// Starts a program the way the Windows end-to-end tests need it and waits for
// it; exits with its exit status (200 when it cannot be started).
//
//   e2e_run.exe [--env NAME=VALUE]... [--unset NAME]... [--hold FILE]... [--copies N] -- PROGRAM [TAIL]
//
// The command line is PROGRAM in quotes, then one space and TAIL unchanged
// when TAIL is given. --env and --unset change the environment that the
// program inherits; --hold keeps FILE open for reading, sharing only reading,
// while the program runs (so nobody can replace or delete it meanwhile).
// --copies starts N copies of the program one right after the other (a few
// milliseconds apart) and waits for all; the exit status is then the first
// copy's that was not 0, or 0.
// In every argument "\uXXXX" stands for the UTF-16 code unit XXXX (also an
// unpaired surrogate), so that any text survives the way from the shell.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

std::wstring decode(const wchar_t* text) {
    std::wstring out;
    for (std::size_t i = 0; text[i] != L'\0'; ++i) {
        if (text[i] == L'\\' && text[i + 1] == L'u') {
            wchar_t digits[5] = {};
            bool ok = true;
            for (int k = 0; k < 4; ++k) {
                wchar_t c = text[i + 2 + k];
                if (!iswxdigit(c)) ok = false;
                digits[k] = c;
                if (c == L'\0') break;
            }
            if (ok) {
                out.push_back(static_cast<wchar_t>(std::wcstoul(digits, nullptr, 16)));
                i += 5;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<UniqueHandle> held;
    unsigned long copies = 1;
    int i = 1;
    for (; i < argc; ++i) {
        std::wstring option = argv[i];
        if (option == L"--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) return 201;
        std::wstring value = decode(argv[++i]);
        if (option == L"--env") {
            std::size_t equals = value.find(L'=', 1);
            if (equals == std::wstring::npos) return 201;
            SetEnvironmentVariableW(value.substr(0, equals).c_str(), value.substr(equals + 1).c_str());
        } else if (option == L"--unset") {
            SetEnvironmentVariableW(value.c_str(), nullptr);
        } else if (option == L"--hold") {
            HANDLE file = CreateFileW(value.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                std::fwprintf(stderr, L"e2e_run: cannot hold %ls (%lu)\n", value.c_str(), GetLastError());
                return 202;
            }
            held.emplace_back(file);
        } else if (option == L"--copies") {
            copies = std::wcstoul(value.c_str(), nullptr, 10);
            if (copies == 0 || copies > 64) return 201;
        } else {
            return 201;
        }
    }
    if (i >= argc) return 201;
    std::wstring program = decode(argv[i]);
    std::wstring commandLine = L"\"" + program + L"\"";
    if (i + 1 < argc) commandLine += L" " + decode(argv[i + 1]);

    std::vector<UniqueHandle> processes;
    for (unsigned long copy = 0; copy < copies; ++copy) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::wstring line = commandLine;  // CreateProcessW may write into it
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info)) {
            std::fwprintf(stderr, L"e2e_run: cannot start %ls (%lu)\n", program.c_str(), GetLastError());
            for (auto& process : processes) WaitForSingleObject(process.get(), INFINITE);
            return 200;
        }
        processes.emplace_back(info.hProcess);
        UniqueHandle thread(info.hThread);
    }
    int result = 0;
    for (auto& process : processes) {
        WaitForSingleObject(process.get(), INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.get(), &status);
        if (result == 0 && status != 0) result = static_cast<int>(status);
    }
    return result;
}
