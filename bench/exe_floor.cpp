// The floor under the Windows executable's size: a static C++ GUI program
// built with the same toolchain and link options as the program, that shows
// one message box.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::wstring text = L"Quorvane";
    MessageBoxW(nullptr, text.c_str(), text.c_str(), MB_OK);
    return 0;
}
