#include "publish/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zundel::publish {
namespace {

// What the parser made of the arguments, in one line: "help", "usage: ..." or
// each option with its values, "key=[a,b] out=[o]".
std::string outcomeOf(const std::vector<std::string>& arguments) {
    static const std::vector<OptionRule> options = {
        {"out", true, true, false},
        {"key", true, false, true},
        {"force", false, false, false},
    };
    const auto parsed = parseOptions(options, arguments);
    if (std::holds_alternative<HelpAsked>(parsed)) return "help";
    if (const auto* usage = std::get_if<UsageError>(&parsed)) return "usage: " + usage->message;
    std::string text;
    for (const auto& [name, values] : std::get<ParsedOptions>(parsed)) {
        if (!text.empty()) text += " ";
        text += name + "=[";
        for (std::size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : ",") + values[i];
        text += "]";
    }
    return text;
}

// The faults' messages as a user meets them (unknown option, missing value,
// an option given twice, a flag with a value, a missing option, a stray
// argument) are held by the command-line tests (cli_test.cpp); these are the
// rules that decide what a value is and which outcome wins.
TEST(publishOptionParser, ValuesHelpAndWhichFaultWins) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"--out", "o"}, "out=[o]"},
        {{"--out=o"}, "out=[o]"},
        // Only the first "=" ends the name; the value may be empty.
        {{"--out=a=b"}, "out=[a=b]"},
        {{"--out="}, "out=[]"},
        // The word after an option that takes a value is its value, whatever it looks like.
        {{"--out", "--force"}, "out=[--force]"},
        {{"--out", "--help"}, "out=[--help]"},
        {{"--out", "-h"}, "out=[-h]"},
        {{"--out", ""}, "out=[]"},
        // A flag's value is empty; a repeatable option keeps its values in order.
        {{"--force", "--out", "o"}, "force=[] out=[o]"},
        {{"--key", "b", "--out", "o", "--key=a", "--key", "b"}, "key=[b,a,b] out=[o]"},
        // Help wins over what follows it, even over a missing option...
        {{"--help"}, "help"},
        {{"-h"}, "help"},
        {{"--out", "o", "--force", "-h", "--bogus"}, "help"},
        // ...but not over a fault before it.
        {{"--bogus", "--help"}, "usage: unknown option --bogus"},
        {{"--force=yes", "-h"}, "usage: --force takes no value"},
        // Every argument is read before a missing option is named.
        {{"--key", "k", "stray"}, "usage: unexpected argument stray"},
        {{"--key", "k"}, "usage: --out is missing"},
        // Nothing but "--NAME" is an option.
        {{"-o", "x"}, "usage: unexpected argument -o"},
        {{"--"}, "usage: unknown option --"},
        {{"--Out", "o"}, "usage: unknown option --Out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(outcomeOf(c.arguments), c.expected);
    }
}

TEST(publishOptionParser, SingleGivesTheFirstValueOrNothing) {
    const ParsedOptions parsed{{"key", {"a", "b"}}, {"force", {""}}};
    EXPECT_EQ(single(parsed, "key"), "a");
    EXPECT_EQ(single(parsed, "force"), "");
    EXPECT_EQ(single(parsed, "out"), "");
}

}  // namespace
}  // namespace zundel::publish
