// Windows: the error message box is the system's.
#include <windows.h>

#include "platform/message_box.h"
#include "platform/utf16_win.h"

namespace zundel::platform {

void showErrorMessageBox(std::string_view caption, std::string_view text, std::string_view) {
    std::wstring wideCaption = win::widen(caption);
    std::wstring wideText = win::widen(text);
    MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace zundel::platform
