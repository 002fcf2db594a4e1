/* A program that imports from version.dll statically, as any program
 * linked against it does: the control of the planting test, which must see
 * the planted version.dll beside it loaded. Exits with 0. */
#include <windows.h>

int main(void) {
    DWORD handle = 0;
    GetFileVersionInfoSizeW(L"C:\\windows\\system32\\kernel32.dll", &handle);
    return 0;
}
