// The fetcher's text work that needs neither libcurl nor a connection: the
// durations its messages name, header lines, and the request target of a URL.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zundel {

// "1 second", "30 seconds" for whole seconds, otherwise "300 ms".
std::string millisecondsText(std::chrono::milliseconds duration);

// Whether `text` begins with `prefix`, ASCII letters compared without case.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// The path, query and all that follows the authority of `url`, unchanged,
// without a fragment; "/" when there is nothing, and "/" before a query that
// follows the authority directly.
std::string requestTargetOf(std::string_view url);

// The value of a "Location:" header line (its name in any case), without the
// blanks around it and the line end; nothing for any other line.
std::optional<std::string> locationValue(std::string_view headerLine);

}  // namespace zundel
