// Windows: quoted command lines come back unchanged through the system's own
// parser (CommandLineToArgvW) and through a real child's C runtime.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/utf16_win.h"
#include "support/system_argv_win.h"
#include "support/test_support.h"
#include "work/random_arguments.h"
#include "work/stub_record.h"

namespace zundel {
namespace {

namespace fs = std::filesystem;
using platform::win::narrow;
using platform::win::widen;

// Runs the system's parser and converts each part back with narrow, so that the result compares
// directly with the arguments a test started from. The program is the first element, which callers
// have to allow for.
std::vector<std::string> systemParse(const std::wstring& line) {
    std::vector<std::string> result;
    for (const std::wstring& argument : test::systemArgv(line)) result.push_back(narrow(argument));
    return result;
}

TEST(WindowsCommandLine, RandomVectorsRoundTripThroughCommandLineToArgvW) {
    // The spaces matter: unquoted, the path would fall apart into several arguments.
    const std::wstring program = L"C:\\Program Files\\Quorvane\\jvm\\jdk 21\\bin\\javaw.exe";
    // The fixed seed repeats the same sequence on each run, so a reported round can be reproduced.
    std::mt19937 random(7031);
    for (int round = 0; round < 5000; ++round) {
        std::vector<std::string> arguments = test::randomArguments(random);
        std::vector<std::wstring> wide;
        for (const auto& argument : arguments) wide.push_back(widen(argument));
        std::wstring line = platform::buildCommandLine<wchar_t>(program, wide);
        std::vector<std::string> expected{narrow(program)};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(systemParse(line), expected) << "round " << round << ", command line: " << narrow(line);
    }
}

TEST(WindowsCommandLine, RandomVectorsReachARealChildUnchanged) {
    test::TempDir dir;
    fs::path java = test::installStubJava(dir.path() / "a jdk" / "x");
    fs::path record = test::stubRecordPath(java);
    std::mt19937 random(4409);
    // Far fewer rounds than in the test above, as each one starts a process.
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> arguments = test::randomArguments(random);
        std::error_code ignored;
        // The record of the round before must go first, or the wait below could pick it up and
        // compare old arguments with new ones. The first round has nothing to delete.
        fs::remove(record, ignored);
        std::error_code error = platform::startDetached(java, arguments, platform::currentEnvironment());
        ASSERT_FALSE(error) << platform::pathText(java) << ": " << error.message();
        // The child runs detached, so the test learns what it received from the record it leaves.
        auto seen = test::awaitStubRecord(record);
        ASSERT_TRUE(seen.has_value()) << "round " << round << ": no record";
        // The C runtime's argv of the child.
        ASSERT_EQ(seen->all("arg"), arguments) << "round " << round << ", command line: "
                                                << seen->first("commandline").value_or("?");
        // The system's parser on the command line the child received.
        std::vector<std::string> parsed = systemParse(widen(seen->first("commandline").value()));
        // front() and begin() + 1 below are undefined on an empty vector.
        ASSERT_FALSE(parsed.empty());
        EXPECT_EQ(parsed.front(), platform::pathText(java));
        EXPECT_EQ(std::vector<std::string>(parsed.begin() + 1, parsed.end()), arguments) << "round " << round;
    }
}

TEST(WindowsCommandLine, TheChildGetsExactlyTheGivenEnvironmentInOrder) {
    test::TempDir dir;
    fs::path java = test::installStubJava(dir.path() / "jdk");
    // The names are deliberately unsorted, so sorting on the way would show. The rest covers a
    // value outside ASCII, an empty value and a name that itself starts with an equals sign, which
    // arrives as "=C:=C:\x".
    platform::Environment environment{{"Zeta", "last name first"}, {"alpha", "ж"}, {"EMPTY", ""}, {"=C:", "C:\\x"}};
    ASSERT_FALSE(platform::startDetached(java, {}, environment));
    auto seen = test::awaitStubRecord(test::stubRecordPath(java));
    ASSERT_TRUE(seen.has_value());
    // Wine gives every process its own WINE* variables and SystemDrive and
    // SystemRoot; Windows adds nothing.
    std::vector<std::string> variables;
    // rfind with position 0 tests for a prefix; a variable is kept only if none of the three
    // prefixes matches.
    for (const auto& text : seen->all("env"))
        if (text.rfind("WINE", 0) != 0 && text.rfind("SystemDrive=", 0) != 0 && text.rfind("SystemRoot=", 0) != 0)
            variables.push_back(text);
    EXPECT_EQ(variables, (std::vector<std::string>{"Zeta=last name first", "alpha=ж", "EMPTY=", "=C:=C:\\x"}));
}

TEST(WindowsCommandLine, StartFailuresAreTheSystemsErrors) {
    test::TempDir dir;
    EXPECT_EQ(platform::startDetached(dir.path() / "absent.exe", {}, {}),
              std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
    // A quote inside the program part would end it early, as that part has no escape for quotes.
    EXPECT_EQ(platform::startDetached(fs::path(L"C:\\a\"b.exe"), {}, {}),
              std::make_error_code(std::errc::invalid_argument));
    // The explicit length keeps the zero character, at which a command line would end. The program
    // does not exist either, so this result shows that the argument is checked before the file is
    // looked for.
    EXPECT_EQ(platform::startDetached(dir.path() / "x.exe", {std::string("a\0b", 3)}, {}),
              std::make_error_code(std::errc::invalid_argument));
}

}  // namespace
}  // namespace zundel
