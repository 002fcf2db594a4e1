// The command lines' templates checked where they are written: every marker
// must name a variable the program knows and be closed, or every client fails
// when it starts the launcher.
#pragma once

#include <string>
#include <vector>

#include "channel/channel_manifest.h"

namespace zundel::publish {

// One message per faulty marker, in the order of the command lines, their
// arguments and then their environment values, for example
//   command line 0, argument 2: ${launcherfiles} is not a variable (known: sep, ...)
//   command line 1, the value of CP: ${sep leaves a ${ unclosed (known: sep, ...)
// Empty when every template is sound.
std::vector<std::string> templateProblems(const std::vector<CommandLine>& commandLines);

}  // namespace zundel::publish
