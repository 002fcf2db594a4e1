// Quoting of Windows command lines, checked on every edition against the
// parsing rules of Windows programs (CommandLineToArgvW and the C runtime);
// the Windows edition checks it against the real parsers as well.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <random>

#include "work/random_arguments.h"

namespace zundel {
namespace {

using platform::appendQuotedArgument;
using platform::buildCommandLine;

// The argument rules of a Windows program's command line: white space (space,
// tab) separates arguments outside quotes; 2n backslashes before a quote give
// n backslashes and the quote opens or closes a quoted part; 2n+1 give n
// backslashes and a literal quote; other backslashes are literal. The program
// part runs to the next quote when it starts with one.
std::vector<std::string> parseWindowsCommandLine(std::string_view line) {
    std::vector<std::string> result;
    std::size_t i = 0;
    std::string program;
    if (!line.empty() && line[0] == '"') {
        std::size_t close = line.find('"', 1);
        program = std::string(line.substr(1, close - 1));
        i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
    }
    result.push_back(program);
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) return result;
        std::string argument;
        bool quoted = false;
        while (i < line.size()) {
            char c = line[i];
            if (c == '\\') {
                std::size_t backslashes = 0;
                while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
                if (i < line.size() && line[i] == '"') {
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(backslashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && (c == ' ' || c == '\t')) break;
            argument += c;
            ++i;
        }
        result.push_back(argument);
    }
}

std::string quoted(std::string_view argument) {
    std::string line;
    appendQuotedArgument<char>(line, argument);
    return line;
}

TEST(QuoteArgument, Examples) {
    struct Case {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"a\\b\\", "a\\b\\"},                // no quote follows: backslashes stay single
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},  // doubled before the closing quote
        {"\"", "\"\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},        // a\"b: the backslash doubles, the quote is escaped
        {"\\\\\"", "\"\\\\\\\\\\\"\""},      // \\" : 2n+1 = 5 backslashes before the quote
        {"line\nfeed", "\"line\nfeed\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted(c.argument), c.quoted) << c.argument;
}

TEST(QuoteArgument, CommandLineStartsWithTheQuotedProgram) {
    std::vector<std::string> arguments{"-jar", "a b.jar", ""};
    EXPECT_EQ(buildCommandLine<char>("C:\\j dk\\bin\\javaw.exe", arguments),
              "\"C:\\j dk\\bin\\javaw.exe\" -jar \"a b.jar\" \"\"");
    EXPECT_EQ(buildCommandLine<char>("p", std::vector<std::string>{}), "\"p\"");
}

TEST(QuoteArgument, RandomVectorsRoundTripThroughTheParsingRules) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> arguments = test::randomArguments(random);
        std::string line = buildCommandLine<char>("C:\\Program Files\\jdk\\bin\\javaw.exe", arguments);
        std::vector<std::string> expected{"C:\\Program Files\\jdk\\bin\\javaw.exe"};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(parseWindowsCommandLine(line), expected) << "command line: " << line;
    }
}

}  // namespace
}  // namespace zundel
