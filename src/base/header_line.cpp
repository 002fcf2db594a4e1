/*
 * Joins build settings, and for the header line a time stamp, into texts for display.
 */
#include "base/header_line.h"

#include "base/build_settings.h"
#include "base/log_file.h"

namespace zundel {

std::string headerLineAt(std::string_view timestamp) {
    // The separators are a space, U+00B7 MIDDLE DOT and a space.
    constexpr std::string_view kSeparator = " \xC2\xB7 ";
    std::string line = "Zundel ";
    line += settings::kVersionText;
    line += kSeparator;
    line += settings::kPlatformWord;
    line += ' ';
    line += settings::kArchitecture;
    line += kSeparator;
    line += timestamp;
    return line;
}

// Reads the clock at each call, so two calls can differ; headerLineAt gives a repeatable line.
std::string headerLine() { return headerLineAt(timestampUtc()); }

std::string supportPageAddress() {
    // The host setting must carry no scheme, because supportPageUrl puts one in front.
    std::string address(settings::kSupportHost);
    address += "/support/info";
    return address;
}

std::string supportPageUrl() { return "https://" + supportPageAddress(); }

}  // namespace zundel
