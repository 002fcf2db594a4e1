// The modal error message box.
#pragma once

#include <string_view>

namespace zundel::platform {

// Shows a message box with no owner window: `caption` as its title, `text`
// (UTF-8, line feeds separate lines), an error icon and one button, brought
// to the foreground. Blocks the calling thread until the user dismisses it;
// other threads, the window's included, keep running.
//
// Windows: MessageBoxW with MB_ICONERROR and MB_SETFOREGROUND.
// Linux: a small X11 window of its own, drawn with `fontFile` (TrueType
// bytes), on its own display connection, so that it works on any thread while
// the main window keeps drawing. It closes on its button, Return, Escape,
// space or the window's close button. Without a display the caption and text
// go to the standard error stream instead.
void showErrorMessageBox(std::string_view caption, std::string_view text, std::string_view fontFile);

}  // namespace zundel::platform
