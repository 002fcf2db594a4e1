#include "main/error_reporting.h"

#include <exception>
#include <typeinfo>

#include "base/fatal.h"
#include "base/header_line.h"
#include "base/log_file.h"
#include "platform/crash_reports.h"
#include "platform/message_box.h"
#include "ui/assets.h"

namespace zundel {

namespace {

// What std::terminate found: the exception in flight, if any.
std::string terminateMessage() {
    std::string message = "std::terminate called";
    std::exception_ptr current = std::current_exception();
    if (!current) return message + " without an active exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& exception) {
        message += " after an uncaught exception: ";
        message += exception.what();
    } catch (...) {
        message += " after an uncaught exception of an unknown type";
    }
    return message;
}

[[noreturn]] void onTerminate() { fatal(terminateMessage()); }

[[noreturn]] void onCrash(std::string_view description) { fatal(description); }

}  // namespace

std::string errorBoxText(std::string_view text) {
    std::string full(text);
    full += "\n\nПришлите снимок этого окна в поддержку: ";
    full += supportPageAddress();
    return full;
}

void showErrorBox(std::string_view caption, std::string_view text) {
    platform::showErrorMessageBox(caption, errorBoxText(text), assets::uiFont());
}

void fatalErrorHook(const std::string& details) {
    LogFile::append("panic: " + details);
    std::string text = details;
    text += "\n\n";
    text += headerLine();
    showErrorBox(kFatalErrorCaption, text);
}

void installFatalErrorHook() {
    setFatalHook(&fatalErrorHook);
    std::set_terminate(&onTerminate);
    platform::reportUnhandledExceptions(&onCrash);
}

}  // namespace zundel
