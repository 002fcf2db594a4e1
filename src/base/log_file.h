// The log of failures, "zundel.log" in the common directory, and the banner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zundel {

// The current UTC time as "YYYY-MM-DD hh:mm:ss UTC".
std::string timestampUtc();

// `secondsSinceEpoch` as "YYYY-MM-DD hh:mm:ss UTC": the proleptic Gregorian
// date of the day count, the year padded to at least four digits; an instant
// before 1970-01-01 00:00:00 is written as that instant.
std::string formatTimestampUtc(std::int64_t secondsSinceEpoch);

// "tolvar zundel version {version}" and a line feed.
std::string bannerLine();

namespace LogFile {

// The whole entry as it goes into the file: "[timestamp] version message\n".
std::string formatEntry(std::string_view timestamp, std::string_view message);

// Appends one entry. Never fails towards the caller: when the directory or the
// file cannot be had or written, nothing (or a part of the line) is written.
void append(std::string_view message);

}  // namespace LogFile

}  // namespace zundel
