/*
 * Text helpers without state: each works only on its arguments, and those that return text build a
 * new string, so no result points into the caller's buffer.
 */
#include "store/url_text.h"

#include <cctype>

namespace zundel {

std::string millisecondsText(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    // Zero also counts as whole seconds: 0 gives "0 seconds", 2000 "2 seconds", 1500 "1500 ms".
    if (count % 1000 == 0) {
        const auto seconds = count / 1000;
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    return std::to_string(count) + " ms";
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // tolower is undefined for negative values, which a plain char above 127 can be.
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

std::string requestTargetOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return "/";
    const std::size_t start = url.find_first_of("/?#", scheme + 3);
    if (start == std::string_view::npos) return "/";
    std::string_view target = url.substr(start);
    // Without a "#", find gives npos and substr keeps everything.
    target = target.substr(0, target.find('#'));
    if (target.empty()) return "/";
    std::string text;
    if (target.front() == '?') text = "/";
    text.append(target);
    return text;
}

std::optional<std::string> locationValue(std::string_view headerLine) {
    constexpr std::string_view kName = "location:";
    if (!startsWithNoCase(headerLine, kName)) return std::nullopt;
    const std::string_view value = headerLine.substr(kName.size());
    const auto first = value.find_first_not_of(" \t\r\n");
    const auto last = value.find_last_not_of(" \t\r\n");
    // A blank value gives an empty string, which stays distinct from nullopt for another header.
    return first == std::string_view::npos ? std::string() : std::string(value.substr(first, last - first + 1));
}

}  // namespace zundel
