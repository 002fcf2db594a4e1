// Reporting what has no other way to the user: fatal internal errors on any
// thread, and a window that cannot be opened. Both end in a modal error box
// that asks for a photograph of it for support, and both are logged.
#pragma once

#include <string>
#include <string_view>

namespace zundel {

// The box's full text: `text`, two line feeds and the support request with
// the support page address (main/texts.h, mainTexts::supportRequest).
std::string errorBoxText(std::string_view text);

// Shows the error box (no owner window, error icon, brought to the
// foreground) with `caption` and errorBoxText(text); blocks the calling thread
// until the user dismisses it.
void showErrorBox(std::string_view caption, std::string_view text);

// The handler of fatal internal errors, on the failing thread: a "panic: "
// log entry, then the box captioned mainTexts::fatalErrorCaption with the
// details, an empty line and the header line. It returns; the caller then
// aborts the process at once.
void fatalErrorHook(const std::string& details);

// Installs fatalErrorHook as the process-wide handler, replacing the default
// one: for explicit fatal errors, for std::terminate, and on Windows for
// unhandled structured exceptions.
void installFatalErrorHook();

}  // namespace zundel
