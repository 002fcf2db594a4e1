/*
 * Turns clock readings into UTC text with its own calendar arithmetic, and appends stamped entries
 * to the log. append finds the common directory afresh, formats the whole entry and passes it on
 * in one piece, holding no file open between calls.
 */
#include "base/log_file.h"

#include <cstdio>

#include "base/build_settings.h"
#include "base/locations.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace zundel {

namespace {

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (days >= 0).
CivilDate civilFromDays(std::int64_t days) {
    days += 719468;  // shift the epoch to 0000-03-01
    // The Gregorian calendar repeats every 400 years, which are 146097 days.
    const std::int64_t era = days / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last term keeps the era's final day,
    // 146096, in year 399 instead of 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // March = 0
    const unsigned day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February close a March-based year, so their calendar year is one higher.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

}  // namespace

std::string formatTimestampUtc(std::int64_t secondsSinceEpoch) {
    // civilFromDays needs a day count of zero or more.
    if (secondsSinceEpoch < 0) secondsSinceEpoch = 0;
    const std::int64_t days = secondsSinceEpoch / 86400;
    const std::int64_t rest = secondsSinceEpoch % 86400;
    const CivilDate date = civilFromDays(days);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02u:%02u:%02u UTC", static_cast<long long>(date.year),
                  date.month, date.day, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
                  static_cast<unsigned>(rest % 60));
    return buffer;
}

std::string timestampUtc() {
    const std::int64_t nanoseconds = platform::systemTimeNanoseconds();
    // Truncated to whole seconds; earlier than the epoch is clamped by the formatter.
    return formatTimestampUtc(nanoseconds < 0 ? -1 : nanoseconds / 1'000'000'000);
}

std::string bannerLine() {
    std::string line = "tolvar ";
    line += settings::kProgramName;
    line += " version ";
    line += settings::kVersionText;
    line += '\n';
    return line;
}

namespace LogFile {

std::string formatEntry(std::string_view timestamp, std::string_view message) {
    std::string entry;
    // The 5 covers the brackets, the two spaces and the line feed.
    entry.reserve(timestamp.size() + message.size() + settings::kVersionText.size() + 5);
    entry += '[';
    entry += timestamp;
    entry += "] ";
    entry += settings::kVersionText;
    entry += ' ';
    entry += message;
    entry += '\n';
    return entry;
}

void append(std::string_view message) {
    auto common = Locations::commonDirectory();
    if (!common) return;
    // One write call for the whole entry, so that concurrent writers never
    // interleave inside a line.
    platform::appendShared(Locations::logFilePath(*common), formatEntry(timestampUtc(), message));
}

}  // namespace LogFile

}  // namespace zundel
