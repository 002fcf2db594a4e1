// The window tests' program: the real entry point's run mode (fatal-error
// hook, window, failure path) with a scripted update worker that takes its
// script from standard input, one command a line:
//   status <text>               StatusBoard::setStatus(text)
//   progress <fraction> <text>  StatusBoard::setStatus(text, fraction)
//   fail <details>              StatusBoard::finish with a failure; "\n" in the
//                               details stands for a line feed
//   succeed                     StatusBoard::finish with success
//   fatal <message>             a fatal internal error on the worker thread
//   throw <message>             an exception escaping the worker thread
//   crash                       a write through a null pointer on the worker thread
//   minimise, restore           the window minimised or restored, as by its title
//                               bar (Windows; "unsupported: <command>" elsewhere)
//   dpi <n>                     the system's message that the window now lies on a
//                               monitor of <n> dots per inch (Windows)
// The worker's run ends with "fail" and "succeed"; the window commands are
// still read after it, until the end of the input.
//
// Options: --modern-renderer (the OpenGL 3 renderer). The driver prints
// "log: <path>" of the log file first, "renderer: <name>" once the window
// exists and "exit: <status>" when run mode returns. Other arguments go to the worker
// like the program's own and are printed as "argument: <text>".
#include <atomic>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "base/fatal.h"
#include "base/locations.h"
#include "driver_window.h"
#include "main/error_reporting.h"
#include "main/run_mode.h"
#include "platform/process_exit.h"
#include "platform/text.h"

namespace {

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Keeps the compiler from proving the crash away.
std::atomic<int*> gNowhere{nullptr};

// The window, once it exists.
std::atomic<void*> gWindow{nullptr};
std::atomic<bool> gWin32{false};

zundel::NativeWindow window() { return {gWindow.load(), gWin32.load()}; }

void scriptedWorker(std::vector<std::string> arguments, zundel::StatusBoard board) {
    for (const auto& argument : arguments) say("argument: " + argument);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t space = line.find(' ');
        std::string command = line.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (command == "status") {
            board.setStatus(rest);
        } else if (command == "progress") {
            std::size_t split = rest.find(' ');
            float fraction = std::stof(rest.substr(0, split));
            board.setStatus(split == std::string::npos ? std::string() : rest.substr(split + 1), fraction);
        } else if (command == "fail") {
            board.finish(zundel::RunOutcome::Failure{unescape(rest)});
        } else if (command == "succeed") {
            board.finish(zundel::RunOutcome::Success{});
        } else if (command == "minimise" || command == "restore" || command == "dpi") {
            bool done = command == "minimise"  ? zundel::test::minimiseWindow(window())
                        : command == "restore" ? zundel::test::restoreWindow(window())
                                               : zundel::test::announceDpi(window(), std::stoul(rest));
            if (!done) {
                say("unsupported: " + command);
                continue;
            }
        } else if (command == "fatal") {
            zundel::fatal(rest);
        } else if (command == "throw") {
            throw std::runtime_error(rest);
        } else if (command == "crash") {
            *gNowhere.load() = 1;
        }
        say("done: " + command);
    }
}

}  // namespace

int main(int argc, char** argv) {
    zundel::installFatalErrorHook();
    if (auto common = zundel::Locations::commonDirectory())
        say("log: " + zundel::platform::pathText(zundel::Locations::logFilePath(*common)));
    zundel::StatusWindowOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--modern-renderer") options.modernRenderer = true;
    options.onWindowCreated = [](const zundel::WindowHost& host) {
        gWin32 = host.nativeWindow().win32;
        gWindow = host.nativeWindow().handle;
        say("renderer: " + std::string(host.rendererName()));
    };
    int status = zundel::runMode(&scriptedWorker, options);
    say("exit: " + std::to_string(status));
    zundel::platform::exitNow(status);
}
