// The texts of run mode and of the reports of fatal errors: the error boxes'
// captions and support request, the log entries and the standard error line
// they write, and the messages of the fatal errors raised here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zundel::mainTexts {

// The error boxes' captions: a fatal internal error, and a window that could
// not be opened.
inline constexpr std::string_view fatalErrorCaption = "Zundel неожиданно завершился";
inline constexpr std::string_view windowFailedCaption = "Не удалось открыть окно лаунчера";

// The error box's last line: "Пришлите снимок этого окна в поддержку: {address}".
std::string supportRequest(std::string_view supportAddress);

// The log entry of a fatal internal error: "panic: {details}".
std::string panicLogEntry(std::string_view details);

// What std::terminate found: no exception in flight, a standard exception
// ("std::terminate called after an uncaught exception: {what}") or another.
inline constexpr std::string_view terminateWithoutException = "std::terminate called without an active exception";
std::string terminateAfterException(std::string_view what);
inline constexpr std::string_view terminateAfterUnknownException =
    "std::terminate called after an uncaught exception of an unknown type";

// Run mode: the command line's argument `number` (from 1) is not valid
// Unicode, a fatal internal error.
std::string argumentNotUnicode(std::size_t number);

// Run mode, the window could not be opened: the log entry "the window did not
// open: {error}", and the standard error line "Error: {error}" with its line
// feed.
std::string windowDidNotOpen(std::string_view error);
std::string errorLine(std::string_view error);

}  // namespace zundel::mainTexts
