// The command line of zundel-publish: one table of commands (cli.cpp), each
// with its name, its line in the overview, its help, its options and its
// handler (commands.h). The dispatcher finds the command in the table, reads
// its options (option_parser.h) and runs its handler.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zundel::publish {

// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;  // publishing (or key handling) failed
inline constexpr int kExitUsage = 2;   // the command line is wrong

// The name every message starts with.
inline constexpr std::string_view kProgramName = "zundel-publish";

// Runs one command; `arguments` excludes the program name. Results go to
// `out`, progress, warnings and errors to `err`.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace zundel::publish
