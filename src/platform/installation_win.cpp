// Windows: shell links, the uninstall entry, the earlier Windows Installer
// edition and the delayed removal of the installed directory.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/command_line.h"
#include "platform/installation.h"
#include "platform/unique_handle_win.h"
#include "platform/utf16_win.h"

namespace zundel::platform {

using win::widen;

namespace {

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

template <class Interface>
struct ComReleaser {
    void operator()(Interface* object) const { object->Release(); }
};
template <class Interface>
using ComPtr = std::unique_ptr<Interface, ComReleaser<Interface>>;

// A program in the system directory ("C:\Windows\System32"): never one of the
// same name that happens to lie next to us or in the current directory.
std::optional<std::wstring> systemProgram(std::wstring_view fileName) {
    wchar_t buffer[MAX_PATH];
    UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    std::wstring path(buffer, length);
    if (path.back() != L'\\') path.push_back(L'\\');
    path.append(fileName);
    return path;
}

// Starts `program` with the whole `commandLine`, nothing waited for, the
// handles closed at once; false when it cannot be started.
bool startProcess(const std::wstring& program, std::wstring commandLine, DWORD flags, const wchar_t* directory) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, directory,
                        &startup, &info))
        return false;
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    return true;
}

}  // namespace

std::string_view shortcutExtension() { return ".lnk"; }

void createShortcut(const std::filesystem::path& link, const std::filesystem::path& target,
                    const std::filesystem::path& workingDirectory, const ShortcutLabel&) {
    HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        IShellLinkW* rawLink = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       reinterpret_cast<void**>(&rawLink))) &&
            rawLink != nullptr) {
            ComPtr<IShellLinkW> shellLink(rawLink);
            IPersistFile* rawFile = nullptr;
            // The shell keeps these as given, and Explorer parses them
            // itself: backslashes only.
            const std::filesystem::path targetPath = std::filesystem::path(target).make_preferred();
            const std::filesystem::path directoryPath = std::filesystem::path(workingDirectory).make_preferred();
            if (SUCCEEDED(shellLink->SetPath(targetPath.c_str())) &&
                SUCCEEDED(shellLink->SetWorkingDirectory(directoryPath.c_str())) &&
                SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile))) &&
                rawFile != nullptr) {
                ComPtr<IPersistFile> file(rawFile);
                file->Save(std::filesystem::path(link).make_preferred().c_str(), TRUE);  // the result does not matter to anyone
            }
        }
    }  // every interface is released before COM goes
    if (SUCCEEDED(initialised)) CoUninitialize();
}

void writeCurrentUserKey(std::string_view subkey, const std::vector<RegistryValue>& values) {
    HKEY raw = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, widen(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &raw, nullptr) != ERROR_SUCCESS)
        return;
    UniqueKey key(raw);
    for (const auto& value : values) {
        std::wstring name = widen(value.name);
        if (value.kind == RegistryValue::Kind::String) {
            // The data include the terminating zero.
            RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                           static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t)));
        } else {
            DWORD number = value.number;
            RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                           sizeof number);
        }
    }
}

void deleteCurrentUserKeyTree(std::string_view subkey) {
    RegDeleteTreeW(HKEY_CURRENT_USER, widen(subkey).c_str());
}

void startMsiRemoval(std::string_view productCode) {
    auto program = systemProgram(L"msiexec.exe");
    if (!program) return;
    std::vector<std::wstring> arguments{L"/x", widen(productCode), L"/qn", L"/norestart"};
    startProcess(*program, buildCommandLine<wchar_t>(*program, arguments), 0, nullptr);
}

void removeDirectoryAfterExit(const std::filesystem::path& directory) {
    auto program = systemProgram(L"cmd.exe");
    auto systemDirectory = systemProgram(L"");
    if (!program || !systemDirectory) return;
    // The interpreter works in the system directory, so that it does not
    // itself hold the directory it is to remove, and so that "ping", which
    // it looks for in its working directory before the directories of PATH,
    // is the system's own. (The temporary directory would do for the first;
    // but anyone may put a "ping.bat" there.)
    std::wstring commandLine =
        L"\"" + *program + L"\" /c " + delayedRemovalCommand(std::wstring_view(directory.native()));
    startProcess(*program, std::move(commandLine), CREATE_NO_WINDOW, systemDirectory->c_str());
}

}  // namespace zundel::platform
