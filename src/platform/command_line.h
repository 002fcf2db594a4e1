// Quoting of arguments for a Windows command line, so that the standard
// parsing of the started program (CommandLineToArgvW and the C runtime's argv)
// gives every argument back unchanged. Pure text work on code units, usable
// with UTF-16 as well as with 8-bit text; only ' ', '\t', '\n', '\v', '"' and
// '\\' are special.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zundel::platform {

// Appends `argument` to `line` as one command-line argument (without a
// separating space).
template <class Char>
void appendQuotedArgument(std::basic_string<Char>& line, std::basic_string_view<Char> argument) {
    auto isSpecial = [](Char c) {
        return c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\v') || c == Char('"');
    };
    bool needsQuotes = argument.empty();
    for (Char c : argument)
        if (isSpecial(c)) needsQuotes = true;
    if (!needsQuotes) {
        // Backslashes only escape when a quote follows; there is none here.
        line.append(argument);
        return;
    }
    line.push_back(Char('"'));
    std::size_t backslashes = 0;
    for (Char c : argument) {
        if (c == Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == Char('"')) {
            // 2n backslashes give n; one more escapes the quote itself.
            line.append(backslashes * 2 + 1, Char('\\'));
        } else {
            line.append(backslashes, Char('\\'));
        }
        backslashes = 0;
        line.push_back(c);
    }
    // Backslashes before the closing quote must be doubled so that they do
    // not escape it.
    line.append(backslashes * 2, Char('\\'));
    line.push_back(Char('"'));
}

// The whole command line: the program (always quoted; the program part of a
// command line knows no escapes, so it must not contain '"'), then each
// argument quoted, separated by single spaces.
template <class Char, class Arguments>
std::basic_string<Char> buildCommandLine(std::basic_string_view<Char> program, const Arguments& arguments) {
    std::basic_string<Char> line;
    line.push_back(Char('"'));
    line.append(program);
    line.push_back(Char('"'));
    for (const auto& argument : arguments) {
        line.push_back(Char(' '));
        appendQuotedArgument(line, std::basic_string_view<Char>(argument));
    }
    return line;
}

}  // namespace zundel::platform
