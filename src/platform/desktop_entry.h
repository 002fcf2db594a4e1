// XDG desktop entries (the Linux edition's shortcuts).
#pragma once

#include <string>
#include <string_view>

namespace zundel::platform {

// One argument of an Exec key: in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash and '%' doubled, as freedesktop.org's
// desktop-entry format asks; the result is still to be escaped as a string value.
std::string desktopExecArgument(std::string_view argument);

// A string value as it is written into the file: '\' as "\\", line feed,
// carriage return and tab as "\n", "\r" and "\t".
std::string desktopStringValue(std::string_view text);

// The whole entry: an application named `name` that runs `target` (no
// arguments) in `workingDirectory`, not in a terminal, its windows matched by
// `windowClass`.
std::string desktopEntryText(std::string_view name, std::string_view target, std::string_view workingDirectory,
                             std::string_view windowClass);

}  // namespace zundel::platform
