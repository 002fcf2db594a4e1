/*
 * Builds the variable texts of run mode and error reports: each function puts fixed wording around
 * one value and returns a new string, which stays valid after the viewed argument is gone.
 */
#include "main/texts.h"

namespace zundel::mainTexts {

std::string supportRequest(std::string_view supportAddress) {
    // The view is turned into a std::string first because operator+ does not join a literal and a
    // view.
    return "Пришлите снимок этого окна в поддержку: " + std::string(supportAddress);
}

std::string panicLogEntry(std::string_view details) { return "panic: " + std::string(details); }

std::string terminateAfterException(std::string_view what) {
    return "std::terminate called after an uncaught exception: " + std::string(what);
}

std::string argumentNotUnicode(std::size_t number) {
    return "argument " + std::to_string(number) + " of the command line is not valid Unicode";
}

std::string windowDidNotOpen(std::string_view error) { return "the window did not open: " + std::string(error); }

std::string errorLine(std::string_view error) { return "Error: " + std::string(error) + "\n"; }

}  // namespace zundel::mainTexts
