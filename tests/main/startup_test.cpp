// The pure parts of start-up, settling and uninstalling, on both editions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/build_settings.h"
#include "main/settle.h"
#include "main/startup.h"
#include "platform/command_line_tail.h"
#include "platform/installation.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using platform::FileVersion;
using platform::RegistryValue;

TEST(SameExecutablePath, ComparesByteLengthAndAsciiCaseOnly) {
    struct Case {
        std::string running, installed;
        bool same;
    };
    const std::vector<Case> cases = {
        {R"(C:\Users\a\AppData\Roaming\.tolvar\common\zundel\Quorvane.exe)",
         R"(C:\Users\a\AppData\Roaming\.tolvar\common\zundel\Quorvane.exe)", true},
        {R"(c:\users\A\APPDATA\roaming\.TOLVAR\common\ZUNDEL\quorvane.EXE)",
         R"(C:\Users\a\AppData\Roaming\.tolvar\common\zundel\Quorvane.exe)", true},
        // No normalisation: separators, relative parts, short names and
        // trailing characters all make a different path.
        {R"(C:/Users/a/Quorvane.exe)", R"(C:\Users\a\Quorvane.exe)", false},
        {R"(C:\Users\a\..\a\Quorvane.exe)", R"(C:\Users\a\Quorvane.exe)", false},
        {R"(C:\Users\LONGNA~1\Quorvane.exe)", R"(C:\Users\longname\Quorvane.exe)", false},
        {R"(C:\Users\a\Quorvane.exe )", R"(C:\Users\a\Quorvane.exe)", false},
        {R"(C:\Users\a\Quorvane.ex)", R"(C:\Users\a\Quorvane.exe)", false},
        {"", "", true},
        {"", "x", false},
        // Only A-Z fold; Cyrillic letters of another case are different bytes.
        {"C:\\Users\\\xD0\x90\xD0\xBD\xD1\x8F\\q.exe", "C:\\Users\\\xD0\xB0\xD0\xBD\xD1\x8F\\q.exe", false},
        {"C:\\Users\\\xD0\x90\xD0\xBD\xD1\x8F\\Q.exe", "c:\\users\\\xD0\x90\xD0\xBD\xD1\x8F\\q.EXE", true},
        // Characters next to the letter ranges do not fold: '@' / '`', '[' / '{'.
        {"@[", "`{", false},
        {"Z", "z", true},
        {"A", "a", true},
        // The replacement character of a bad path only equals itself.
        {"C:\\\xEF\xBF\xBD.exe", "C:\\\xEF\xBF\xBD.exe", true},
        {"C:\\\xEF\xBF\xBD.exe", "C:\\x.exe", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameExecutablePath(c.running, c.installed), c.same) << c.running << " | " << c.installed;
        EXPECT_EQ(sameExecutablePath(c.installed, c.running), c.same) << "swapped: " << c.running;
    }
}

TEST(FileVersionOrder, IsLexicographicByNumberNotByText) {
    auto v = [](std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
        return FileVersion{{a, b, c, d}};
    };
    // Each pair: first < second.
    const std::vector<std::pair<FileVersion, FileVersion>> ascending = {
        {v(0, 0, 0, 0), v(0, 0, 0, 1)},     {v(1, 2, 0, 36), v(1, 2, 0, 37)}, {v(1, 2, 0, 37), v(1, 10, 0, 0)},
        {v(1, 2, 9, 65535), v(1, 3, 0, 0)}, {v(1, 65535, 65535, 65535), v(2, 0, 0, 0)},
        {v(0, 0, 1, 0), v(0, 0, 1, 1)},     {v(0, 0, 0, 65535), v(0, 0, 1, 0)},
    };
    for (const auto& [low, high] : ascending) {
        EXPECT_LT(low, high);
        EXPECT_GT(high, low);
        EXPECT_FALSE(low > high);
        EXPECT_NE(low, high);
    }
    EXPECT_EQ(v(1, 2, 0, 37), v(1, 2, 0, 37));
    EXPECT_FALSE(v(1, 2, 0, 37) > v(1, 2, 0, 37));
}

std::string text(const fs::path::string_type& native) { return fs::path(native).string(); }

TEST(UninstallEntry, ValuesNamesTypesAndOrder) {
    fs::path executable = fs::path("dir with space") / "zundel" / std::string(settings::kExecutableName);
    auto values = uninstallEntryValues(executable, 5 * 1024 * 1024 + 1023);
    // (Appended piece by piece: "x" + std::string&& trips a false -Wrestrict of g++ 12.)
    std::string quotedExe = "\"";
    quotedExe += executable.string();
    quotedExe += '"';
    struct Expected {
        std::string name;
        RegistryValue::Kind kind;
        std::string text;
        std::uint32_t number;
    };
    const std::vector<Expected> expected = {
        {"DisplayName", RegistryValue::Kind::String, "Quorvane", 0},
        {"DisplayVersion", RegistryValue::Kind::String, std::string(settings::kVersionText), 0},
        {"Publisher", RegistryValue::Kind::String, "Tolvar", 0},
        {"URLInfoAbout", RegistryValue::Kind::String, std::string(settings::kHomePageUrl), 0},
        {"DisplayIcon", RegistryValue::Kind::String, quotedExe + ",0", 0},
        {"InstallLocation", RegistryValue::Kind::String, (fs::path("dir with space") / "zundel").string(), 0},
        {"UninstallString", RegistryValue::Kind::String, quotedExe + " --uninstall", 0},
        {"EstimatedSize", RegistryValue::Kind::Dword, "", 5 * 1024},
        {"NoModify", RegistryValue::Kind::Dword, "", 1},
        {"NoRepair", RegistryValue::Kind::Dword, "", 1},
    };
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(values[i].name, expected[i].name);
        EXPECT_EQ(values[i].kind, expected[i].kind);
        if (expected[i].kind == RegistryValue::Kind::String) {
            EXPECT_EQ(text(values[i].text), expected[i].text);
        } else {
            EXPECT_EQ(values[i].number, expected[i].number);
        }
    }
}

TEST(UninstallEntry, SizeEdgesAndAPathWithoutParent) {
    auto size = [](std::optional<std::uintmax_t> bytes) {
        return uninstallEntryValues(fs::path("a") / "b.exe", bytes).at(7).number;
    };
    EXPECT_EQ(size(std::nullopt), 0u);  // unreadable size
    EXPECT_EQ(size(0), 0u);
    EXPECT_EQ(size(1023), 0u);  // rounded down
    EXPECT_EQ(size(1024), 1u);
    EXPECT_EQ(size(2047), 1u);
    EXPECT_EQ(size(std::uintmax_t(1) << 45), 0xFFFFFFFFu);  // beyond a DWORD: the largest one

    auto values = uninstallEntryValues(fs::path("Quorvane.exe"), 1);
    EXPECT_EQ(text(values.at(5).text), "Quorvane.exe");  // no parent: the path itself
    EXPECT_EQ(text(values.at(4).text), "\"Quorvane.exe\",0");
}

TEST(UninstallEntry, PathsReachTheSystemWithItsOwnSeparators) {
    // The common directory is joined with a slash; the entry is read by
    // Windows' own programs, which take backslashes only.
    const bool windows = fs::path::preferred_separator == '\\';
    auto values = uninstallEntryValues(fs::path("C:/Users/a b/AppData/Roaming/.tolvar/common/zundel/Quorvane.exe"), 1);
    const std::string directory =
        windows ? R"(C:\Users\a b\AppData\Roaming\.tolvar\common\zundel)" : "C:/Users/a b/AppData/Roaming/.tolvar/common/zundel";
    const std::string exe = directory + (windows ? "\\" : "/") + "Quorvane.exe";
    EXPECT_EQ(text(values.at(4).text), "\"" + exe + "\",0");
    EXPECT_EQ(text(values.at(5).text), directory);
    EXPECT_EQ(text(values.at(6).text), "\"" + exe + "\" --uninstall");
}

TEST(UninstallEntry, KeyAndShortcutNames) {
    EXPECT_EQ(uninstallKeyPath(), "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvane");
    EXPECT_EQ(shortcutFileName(), "Quorvane" + std::string(platform::shortcutExtension()));
}

TEST(DelayedRemoval, CommandTextQuotesTheDirectoryAndNothingElse) {
    EXPECT_EQ(platform::delayedRemovalCommand(std::string_view(R"(C:\Users\a b\AppData\Roaming\.tolvar\common\zundel)")),
              R"(ping -n 3 127.0.0.1 >nul & rmdir /s /q "C:\Users\a b\AppData\Roaming\.tolvar\common\zundel")");
    EXPECT_EQ(platform::delayedRemovalCommand(std::wstring_view(L"C:\\x\\\x0416\xD800")),
              std::wstring(L"ping -n 3 127.0.0.1 >nul & rmdir /s /q \"C:\\x\\\x0416\xD800\""));
    EXPECT_EQ(platform::delayedRemovalCommand(std::string_view("")), "ping -n 3 127.0.0.1 >nul & rmdir /s /q \"\"");
    // Slashes, as in the common directory's joined form, reach cmd as backslashes.
    EXPECT_EQ(platform::delayedRemovalCommand(std::string_view("C:/Users/a/AppData/Roaming/.tolvar/common/zundel")),
              R"(ping -n 3 127.0.0.1 >nul & rmdir /s /q "C:\Users\a\AppData\Roaming\.tolvar\common\zundel")");
    EXPECT_EQ(platform::delayedRemovalCommand(std::wstring_view(L"C:\\a/b/")),
              std::wstring(L"ping -n 3 127.0.0.1 >nul & rmdir /s /q \"C:\\a\\b\\\""));
}

TEST(CommandLineTail, ProgramPartEndsAtQuoteOrBlank) {
    struct Case {
        std::string line, tail;
    };
    const std::vector<Case> cases = {
        {R"("C:\Program Files\Q\Quorvane.exe" a "b c" d)", R"(a "b c" d)"},
        {R"(C:\Q\Quorvane.exe a b)", "a b"},
        {R"(C:\Q\Quorvane.exe)", ""},
        {R"("C:\Q\Quorvane.exe")", ""},
        {R"("C:\Q\Quorvane.exe"   )", ""},
        {"prog \t  --uninstall", "--uninstall"},
        // No escapes in the program part: a backslash before the quote ends it all the same.
        {R"("C:\a\" rest)", "rest"},
        // After the closing quote the arguments begin at once, without a blank.
        {R"("C:\a b"x y)", "x y"},
        // An unclosed quote takes the whole line.
        {R"("C:\a b x y)", ""},
        // Blanks inside the tail, trailing blanks and quotes stay exactly as they are.
        {R"(p   a  "" \\"x   )", R"(a  "" \\"x   )"},
        {"", ""},
        {"   leading", "leading"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::commandLineTail(std::string_view(c.line)), c.tail) << c.line;
}

}  // namespace
}  // namespace zundel
