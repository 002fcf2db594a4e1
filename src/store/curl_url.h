// URLs as libcurl parses them, for what the fetcher must agree with libcurl
// on: the host a connection leads to, and where a redirect points.
#pragma once

#include <expected>
#include <string>

namespace zundel {

// The host part of `url` in lower case, or empty when it has none or cannot
// be parsed.
std::string hostOf(const std::string& url);

// The absolute URL that `reference` (a redirect's Location) names, relative
// to `base`, the paths kept as written. Failure: "redirect to a URL that
// cannot be parsed ({reference}): {libcurl's reason}", or "...(): it is
// blank" for an empty reference.
[[nodiscard]] std::expected<std::string, std::string> resolveReference(const std::string& base,
                                                                       const std::string& reference);

}  // namespace zundel
