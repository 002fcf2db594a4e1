// Windows: the command-line tail against the system's parser, shell links,
// the registry, and the resources the build puts into the program.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <random>

#include "base/build_settings.h"
#include "platform/command_line_tail.h"
#include "platform/installation.h"
#include "platform/text.h"
#include "platform/utf16_win.h"
#include "support/system_argv_win.h"
#include "support/test_support.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using platform::win::narrow;
using platform::win::widen;

// The arguments after the program, as UTF-16 (unpaired surrogates kept).
std::vector<std::wstring> systemArguments(const std::wstring& line) {
    // The system's parser puts the program first, so that element is dropped. Erasing from an
    // empty vector would be undefined, hence the guard.
    std::vector<std::wstring> arguments = test::systemArgv(line);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

// Makes a failing line readable even where it holds unpaired surrogates, which have no valid text
// form: L"a\xD800" becomes "0061 d800 ". A unit takes five characters and a terminator, which fits
// the buffer of eight.
std::string hexUnits(const std::wstring& text) {
    std::string out;
    char buffer[8];
    for (wchar_t c : text) {
        std::snprintf(buffer, sizeof buffer, "%04x ", static_cast<unsigned>(c));
        out += buffer;
    }
    return out;
}

// Each round builds a random command line, takes its tail, puts that behind the installed
// program's path and lets the system split both lines. The arguments must agree exactly, whatever
// quotes, backslashes or blanks the tail holds, because the second program has to see what the
// first one was given.
TEST(CommandLineTailWin, RandomLinesKeepTheirArgumentsBehindAnotherProgram) {
    // Quotes and backslashes come alone and in pairs because their meaning to the parser depends
    // on their neighbours. The surrogate halves are separate pieces, so they turn up unpaired as
    // well as joined by chance into a valid pair.
    static const wchar_t* const kPieces[] = {L" ",  L"\t", L"\"", L"\\", L"\\\\", L"\\\"", L"\"\"", L"a",
                                             L"Q",  L"-",  L"--uninstall", L"\x0416", L"\xD800", L"\xDC00",
                                             L"\xD83D\xDE00", L"%", L"^", L"&", L"C:\\Program Files\\x"};
    constexpr std::size_t kCount = sizeof kPieces / sizeof kPieces[0];
    // The seed is fixed, so a failing round comes back under the same number when the test is run
    // again.
    std::mt19937 random(90210);
    std::uniform_int_distribution<std::size_t> pieces(0, 16);
    std::uniform_int_distribution<std::size_t> piece(0, kCount - 1);
    std::uniform_int_distribution<int> form(0, 2);
    const std::wstring installed = L"\"C:\\users\\a b\\AppData\\Roaming\\.tolvar\\common\\zundel\\Quorvane.exe\"";
    for (int round = 0; round < 20000; ++round) {
        std::wstring program;
        switch (form(random)) {
        case 0: program = L"\"C:\\Downloads\\x y\\Quorvane.exe\""; break;
        case 1: program = L"C:\\Downloads\\Quorvane.exe"; break;
        default: program = L"\"C:\\Downloads\\Quorvane.exe\""; break;  // arguments may follow the quote directly
        }
        std::wstring rest;
        for (std::size_t n = pieces(random); n > 0; --n) rest += kPieces[piece(random)];
        std::wstring line = program + rest;
        // An unquoted program name ends only at a blank. Without this space a rest of "a" would
        // turn the program into "Quorvane.exea" and the argument would be lost. After a closing
        // quote the rest stays attached on purpose.
        if (program.back() != L'"' && !rest.empty() && rest[0] != L' ' && rest[0] != L'\t') line = program + L" " + rest;
        std::wstring_view tail = platform::commandLineTail(std::wstring_view(line));
        std::wstring handed = installed + (tail.empty() ? L"" : L" " + std::wstring(tail));
        ASSERT_EQ(systemArguments(handed), systemArguments(line))
            << "round " << round << "\n line: " << hexUnits(line) << "\n handed: " << hexUnits(handed);
    }
}

struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComScope() { CoUninitialize(); }
};

// What a shortcut file holds, read back through the shell.
struct ShortcutContents {
    std::wstring target, workingDirectory, arguments;
};

// Loads the link file into a fresh shell link object and asks that object for its fields. The
// checks here are EXPECT ones because a fatal gtest assertion needs a function returning void;
// after a failure the caller gets empty fields, and its own comparisons fail too.
ShortcutContents readShortcut(const fs::path& link) {
    // Declared first so that COM is shut down last: both interface pointers are released by hand
    // before this scope ends, and they must not be used after CoUninitialize.
    ComScope com;
    ShortcutContents contents;
    IShellLinkW* shellLink = nullptr;
    EXPECT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&shellLink))));
    if (shellLink == nullptr) return contents;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file != nullptr) {
        EXPECT_TRUE(SUCCEEDED(file->Load(link.c_str(), STGM_READ)));
        wchar_t buffer[MAX_PATH] = {};
        EXPECT_TRUE(SUCCEEDED(shellLink->GetPath(buffer, MAX_PATH, nullptr, 0)));
        contents.target = buffer;
        // The buffer is shared by the three getters. Emptying it keeps a call that writes nothing
        // from handing on the previous field's text.
        buffer[0] = 0;
        EXPECT_TRUE(SUCCEEDED(shellLink->GetWorkingDirectory(buffer, MAX_PATH)));
        contents.workingDirectory = buffer;
        buffer[0] = 0;
        EXPECT_TRUE(SUCCEEDED(shellLink->GetArguments(buffer, MAX_PATH)));
        contents.arguments = buffer;
        file->Release();
    } else {
        ADD_FAILURE() << "no IPersistFile";
    }
    shellLink->Release();
    return contents;
}

TEST(ShortcutWin, LinkStartsTheTargetInTheWorkingDirectory) {
    test::TempDir dir;
    fs::path target = dir.path() / "in st" / "Quorvane.exe";
    fs::create_directories(target.parent_path());
    // The link is only read back, never started, so two bytes are enough for a target.
    test::writeFile(target, "MZ");
    fs::path link = dir.path() / "Quorvane.lnk";
    platform::createShortcut(link, target, target.parent_path(), {"Quorvane", "quorvane"});
    ASSERT_TRUE(fs::exists(link));

    // COM is left as it was found: a second shortcut after the first works,
    // and so does our own use of COM afterwards.
    fs::path second = dir.path() / "second.lnk";
    platform::createShortcut(second, target, target.parent_path(), {"Quorvane", "quorvane"});
    ASSERT_TRUE(fs::exists(second));

    const ShortcutContents contents = readShortcut(link);
    // Compared as paths, so the kind of separator does not matter here; the next test compares the
    // stored text itself.
    EXPECT_EQ(fs::path(contents.target), target);
    EXPECT_EQ(fs::path(contents.workingDirectory), target.parent_path());
    EXPECT_EQ(contents.arguments, L"");
}

TEST(ShortcutWin, PathsGivenWithSlashesAreStoredWithBackslashes) {
    // The common directory is joined with a slash; Explorer reads the link's
    // target and working directory itself and takes backslashes only.
    test::TempDir dir;
    // The generic form has forward slashes throughout, so the target, its parent directory and the
    // link path all reach createShortcut without a single backslash.
    const std::wstring base = fs::path(dir.path()).generic_wstring();
    const fs::path target = base + L"/.tolvar/common/Quorvane.exe";
    fs::create_directories(target.parent_path());
    test::writeFile(target, "MZ");
    platform::createShortcut(base + L"/Quorvane.lnk", target, target.parent_path(), {"Quorvane", "quorvane"});
    const ShortcutContents contents = readShortcut(dir.path() / "Quorvane.lnk");
    // Compared as strings, since fs::path equality treats both separators alike on Windows and
    // would accept a link that still held slashes.
    EXPECT_EQ(contents.target, fs::path(target).make_preferred().native());
    EXPECT_EQ(contents.workingDirectory, fs::path(target.parent_path()).make_preferred().native());
    EXPECT_EQ(contents.target.find(L'/'), std::wstring::npos);
    EXPECT_EQ(contents.workingDirectory.find(L'/'), std::wstring::npos);
}

// Two things are required: the call returns without throwing, and it does not create the missing
// folder as a side effect.
TEST(ShortcutWin, MissingFolderIsNoError) {
    test::TempDir dir;
    platform::createShortcut(dir.path() / "no such folder" / "Quorvane.lnk", dir.path() / "x.exe", dir.path(),
                             {"Quorvane", "quorvane"});
    EXPECT_FALSE(fs::exists(dir.path() / "no such folder"));
}

TEST(RegistryWin, ValuesArriveWithTheirTypesAndTheTreeGoes) {
    std::string subkey = "Software\\zundel-tests\\registry-" + std::to_string(GetCurrentProcessId());
    using Kind = platform::RegistryValue::Kind;
    // Strings use the text field and numbers the last one. The samples cover embedded quotes and a
    // comma, an empty string, non-ASCII letters and a number that needs all 32 bits.
    std::vector<platform::RegistryValue> values = {
        {"Text", Kind::String, L"\"C:\\a b\\Quorvane.exe\",0", 0},
        {"Empty", Kind::String, L"", 0},
        {"Cyrillic", Kind::String, L"\x041A\x0432", 0},
        {"Number", Kind::Dword, L"", 0xDEADBEEF},
    };
    platform::writeCurrentUserKey(subkey, values);
    // A subkey, so that the deletion must take a whole tree.
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, widen(subkey + "\\child").c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &child, nullptr),
              ERROR_SUCCESS);
    // Windows removes a deleted key only once its last handle is closed, so this handle must go
    // before the tree is deleted.
    RegCloseKey(child);

    for (const auto& value : values) {
        SCOPED_TRACE(value.name);
        DWORD type = 0;
        BYTE data[256] = {};
        // RegGetValueW reads this as the buffer's capacity and overwrites it with the bytes
        // stored, so it has to be set anew for each value.
        DWORD size = sizeof data;
        ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, widen(subkey).c_str(), widen(value.name).c_str(), RRF_RT_ANY,
                               &type, data, &size),
                  ERROR_SUCCESS);
        if (value.kind == Kind::String) {
            EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
            // With two-byte characters the empty string takes 2 bytes and the two Cyrillic letters
            // take 6.
            EXPECT_EQ(size, (value.text.size() + 1) * sizeof(wchar_t));  // the terminating zero included
            EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(data)), value.text);
        } else {
            EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
            EXPECT_EQ(size, 4u);
            EXPECT_EQ(*reinterpret_cast<const DWORD*>(data), value.number);
        }
    }
    platform::deleteCurrentUserKeyTree(subkey);
    HKEY gone = nullptr;
    // A registry key cannot outlive its parent, so finding this one gone shows that the child went
    // as well.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, widen(subkey).c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // Writing the values also created this parent key, which the deletion above leaves behind.
    // This call takes everything under it.
    platform::deleteCurrentUserKeyTree("Software\\zundel-tests");
}

// The version resource and the manifest of the program itself.
TEST(ResourcesWin, VersionResourceStrings) {
    std::wstring program = widen(ZUNDEL_APP_PATH);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // VerQueryValueW returns pointers into this buffer, not copies, so it must stay alive and
    // unresized for all the queries below.
    std::vector<unsigned char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, data.data()));
    auto query = [&](const wchar_t* name) -> std::string {
        void* value = nullptr;
        UINT length = 0;
        std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        // The placeholder turns an absent string into a readable mismatch, and lets the
        // FileDescription check ask for presence without fixing the wording.
        if (!VerQueryValueW(data.data(), path.c_str(), &value, &length)) return "<missing>";
        return narrow(static_cast<const wchar_t*>(value));
    };
    EXPECT_EQ(query(L"CompanyName"), "Tolvar");
    EXPECT_EQ(query(L"ProductName"), "Quorvane");
    EXPECT_EQ(query(L"FileVersion"), settings::kVersionText);
    EXPECT_EQ(query(L"ProductVersion"), settings::kVersionText);
    EXPECT_NE(query(L"FileDescription"), "<missing>");
    void* block = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &block, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    // Each field packs two 16-bit numbers, the higher part first: 0x00010002 is 1.2 and 0x00000025
    // is 0.37, together 1.2.0.37. These constants are literal, unlike the strings above, which
    // follow the build settings, so a new version number means changing them by hand.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000025u);  // 0.37
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000025u);
}

TEST(ResourcesWin, ManifestAndIcon) {
    // Loaded as data, the program is mapped for its resources only and none of its code runs.
    HMODULE module = LoadLibraryExW(widen(ZUNDEL_APP_PATH).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(found, nullptr);
    DWORD size = SizeofResource(module, found);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(bytes, nullptr);
    // Resource bytes carry no terminating zero, so the length comes from SizeofResource. The copy
    // also stays valid after the module is freed.
    std::string manifest(bytes, size);
    // The search is literal: reordering attributes or changing spaces in the manifest fails this
    // test even if Windows would read it the same way.
    for (const char* needle :
         {"<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
          "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">permonitorv2</dpiAwareness>",
          "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\""})
        EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr);
    FreeLibrary(module);
}

}  // namespace
}  // namespace zundel
