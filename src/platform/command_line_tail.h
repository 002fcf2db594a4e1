// The part of a Windows command line after the program, as the system's
// parsers (CommandLineToArgvW, the C runtime) see it. Pure text work on code
// units, so it serves for UTF-16 and for 8-bit text alike.
#pragma once

#include <cstddef>
#include <string_view>

namespace zundel::platform {

// The program part of a command line ends at the next '"' when it starts with
// one (there are no escapes in it), otherwise at the first space or tab; the
// blanks after it are skipped. What is left is returned unchanged: placed
// behind another program part and one space, it gives the same arguments.
template <class Char>
std::basic_string_view<Char> commandLineTail(std::basic_string_view<Char> line) {
    auto blank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    std::size_t i = 0;
    if (!line.empty() && line[0] == Char('"')) {
        i = 1;
        while (i < line.size() && line[i] != Char('"')) ++i;
        if (i < line.size()) ++i;  // the closing quote
    } else {
        while (i < line.size() && !blank(line[i])) ++i;
    }
    while (i < line.size() && blank(line[i])) ++i;
    return line.substr(i);
}

}  // namespace zundel::platform
