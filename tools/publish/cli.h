// The command line of zundel-publish.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zundel::publish {

// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;  // publishing (or key handling) failed
inline constexpr int kExitUsage = 2;   // the command line is wrong

// Runs one command; `arguments` excludes the program name. Results go to
// `out`, progress, warnings and errors to `err`.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace zundel::publish
