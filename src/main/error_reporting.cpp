/*
 * Brings fatal errors to the user and the log. Explicit fatal errors, std::terminate and crashes
 * reported by the platform all lead through fatal() to fatalErrorHook once installFatalErrorHook
 * has run. The error box can also be shown on its own, for failures that are not fatal errors.
 */
#include "main/error_reporting.h"

#include <exception>
#include <typeinfo>

#include "base/fatal.h"
#include "base/header_line.h"
#include "base/log_file.h"
#include "main/texts.h"
#include "platform/crash_reports.h"
#include "platform/message_box.h"
#include "ui/assets.h"

namespace zundel {

namespace {

// What std::terminate found: the exception in flight, if any.
std::string terminateMessage() {
    std::exception_ptr current = std::current_exception();
    if (!current) return std::string(mainTexts::terminateWithoutException);
    std::string message;
    try {
        // An exception_ptr cannot be inspected directly; rethrowing it lets the handlers below
        // sort it by type.
        std::rethrow_exception(current);
    } catch (const std::exception& exception) {
        message = mainTexts::terminateAfterException(exception.what());
    } catch (...) {
        message = mainTexts::terminateAfterUnknownException;
    }
    return message;
}

[[noreturn]] void onTerminate() { fatal(terminateMessage()); }

[[noreturn]] void onCrash(std::string_view description) { fatal(description); }

}  // namespace

std::string errorBoxText(std::string_view text) {
    std::string full(text);
    full += "\n\n";
    full += mainTexts::supportRequest(supportPageAddress());
    return full;
}

void showErrorBox(std::string_view caption, std::string_view text) {
    platform::showErrorMessageBox(caption, errorBoxText(text), assets::uiFont());
}

void fatalErrorHook(const std::string& details) {
    // Logged first, because the box blocks until the user dismisses it and the entry should exist
    // by then.
    LogFile::append(mainTexts::panicLogEntry(details));
    std::string text = details;
    text += "\n\n";
    text += headerLine();
    showErrorBox(mainTexts::fatalErrorCaption, text);
}

void installFatalErrorHook() {
    setFatalHook(&fatalErrorHook);
    std::set_terminate(&onTerminate);
    platform::reportUnhandledExceptions(&onCrash);
}

}  // namespace zundel
