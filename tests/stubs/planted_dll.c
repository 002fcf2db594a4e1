/* A DLL planted beside the program in its download folder, named like a
 * system DLL. When anything loads it, it leaves a mark: an empty file named
 * after itself with ".loaded" appended. It exports every function of the
 * system DLL it stands in for (the build's .def maps each name to the stub
 * below), so that a program importing from it statically would start with
 * it, as it would with a real attacker's DLL. */
#include <windows.h>

static void leaveMark(HINSTANCE self) {
    wchar_t path[MAX_PATH + 16];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    lstrcatW(path, L".loaded");
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) leaveMark(self);
    return TRUE;
}

/* Every export: does nothing and reports failure (0). */
__declspec(dllexport) INT_PTR plantedStub(void) { return 0; }
