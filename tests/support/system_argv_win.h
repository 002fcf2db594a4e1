// Windows: a command line split by the system's own parser
// (CommandLineToArgvW), which the tests hold the program's quoting and
// command-line tail against.
#pragma once

#include <string>
#include <vector>

namespace zundel::test {

// Every argument of `line`, the program first, as UTF-16 (unpaired surrogates
// kept). Throws std::runtime_error where the system cannot split it.
std::vector<std::wstring> systemArgv(const std::wstring& line);

}  // namespace zundel::test
