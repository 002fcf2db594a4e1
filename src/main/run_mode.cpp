/*
 * Hands the program's arguments, the worker and the options to the status window, and turns the
 * outcome into an exit status.
 */
#include "main/run_mode.h"

#include <string>

#include "base/fatal.h"
#include "base/header_line.h"
#include "base/log_file.h"
#include "main/error_reporting.h"
#include "main/texts.h"
#include "platform/own_arguments.h"
#include "platform/console.h"

namespace zundel {

int runMode(WorkerEntry worker, StatusWindowOptions options) {
    std::vector<std::string> arguments;
    for (auto& argument : platform::ownArguments()) {
        // The number reported counts from 1: with two arguments already stored, the faulty one is
        // number 3.
        if (!argument.valid) fatal(mainTexts::argumentNotUnicode(arguments.size() + 1));
        arguments.push_back(std::move(argument.text));
    }

    Status shown = runStatusWindow(std::move(arguments), std::move(worker), std::move(options));
    if (shown) return 0;

    const std::string text = shown.error().logText();
    // The log entry comes before the box, which blocks until it is dismissed.
    LogFile::append(mainTexts::windowDidNotOpen(text));
    showErrorBox(mainTexts::windowFailedCaption, text + "\n\n" + headerLine());
    platform::writeStderr(mainTexts::errorLine(text));
    return 1;
}

}  // namespace zundel
