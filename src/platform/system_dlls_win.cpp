// The Windows program takes its DLLs from the system directory and from
// nowhere else.
//
// Windows looks for a DLL that is not one of its KnownDLLs in the program's
// own folder first, and the program is started from the user's download
// folder, where anyone who can put a file there can put a DLL called, say,
// version.dll. So:
//   - The program imports statically only kernel32 and msvcrt, KnownDLLs
//     that Windows maps from its own list and never looks for, and that the C
//     runtime's start-up needs. Every other DLL it uses (user32, gdi32,
//     advapi32, shell32, ole32, ws2_32, imm32, version, dwmapi, opengl32,
//     bcrypt, crypt32) is delay-loaded: its import library is one that
//     dlltool made with --output-delaylib (cmake/system_dlls.cmake), whose
//     thunks call __delayLoadHelper2 below on a function's first call. (The
//     KnownDLLs among them would be safe as static imports on Windows; Wine,
//     where the tests run, has no KnownDLLs, and its user32 imports
//     version.dll, which it would look for beside the program before any of
//     our code ran.)
//   - The entry point (zundelEntry, set with --entry) restricts the process's
//     default DLL search to the system directory, and to directories that
//     code inside the process adds on purpose (AddDllDirectory: a graphics
//     driver for its own DLLs, say), before anything else runs, the C
//     runtime's start-up included. That covers the DLLs that system DLLs
//     load on the program's behalf (uxtheme, secur32, cryptbase...).
//   - The load configuration carries DependentLoadFlags =
//     LOAD_LIBRARY_SEARCH_SYSTEM32, which Windows 10 1607 and later apply to
//     the static imports' own dependencies: a second line of defence.
//     GNU ld does not point the optional header at the structure; the build
//     does that after linking (tools/build/set_load_config.py).
//
// This file is compiled into the program itself (an object library), not
// into a static library: nothing references its symbols by name before the
// linker has to choose them.
#include <windows.h>

#include <cstddef>

namespace {

// IMAGE_LOAD_CONFIG_DIRECTORY64 up to SEHandlerCount (112 bytes), with the
// field that MinGW-w64's winnt.h still calls Reserved1 under its current
// name. Windows reads the fields that Size covers; the rest are zero, as in a
// program that uses none of them (no security cookie, no guard tables).
struct LoadConfiguration {
    DWORD Size;
    DWORD TimeDateStamp;
    WORD MajorVersion;
    WORD MinorVersion;
    DWORD GlobalFlagsClear;
    DWORD GlobalFlagsSet;
    DWORD CriticalSectionDefaultTimeout;
    ULONGLONG DeCommitFreeBlockThreshold;
    ULONGLONG DeCommitTotalFreeThreshold;
    ULONGLONG LockPrefixTable;
    ULONGLONG MaximumAllocationSize;
    ULONGLONG VirtualMemoryThreshold;
    ULONGLONG ProcessAffinityMask;
    DWORD ProcessHeapFlags;
    WORD CSDVersion;
    WORD DependentLoadFlags;
    ULONGLONG EditList;
    ULONGLONG SecurityCookie;
    ULONGLONG SEHandlerTable;
    ULONGLONG SEHandlerCount;
};
static_assert(sizeof(LoadConfiguration) == 112);
static_assert(offsetof(LoadConfiguration, DependentLoadFlags) == 78);

}  // namespace

extern "C" {

// The name under which linkers and tools look for the load configuration.
extern const LoadConfiguration _load_config_used;
const LoadConfiguration _load_config_used = {
    .Size = sizeof(LoadConfiguration),
    .DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32,
};

// The image's own base address, which the linker defines.
extern IMAGE_DOS_HEADER __ImageBase;

// MinGW-w64's C runtime start-up for a program of the windows subsystem.
int WinMainCRTStartup(void);

// The program's entry point. The loader has mapped the static imports (all
// KnownDLLs) when it runs; nothing else has run yet.
int zundelEntry(void) {
    // Reachable from the entry point, so that the linker's garbage collection
    // keeps it.
    asm volatile("" : : "r"(&_load_config_used));
    // Part of every Windows 10 and 11; a failure leaves the delay-loaded DLLs
    // below still coming from the system directory.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
    // crypt32, which the HTTPS client's certificate checks use, is loaded
    // now, from the system directory. secur32 delay-loads it during the
    // first TLS handshake, before our own first call into it, and Wine's
    // loader resolves a system DLL's delay-loaded imports on the full search
    // path, the program's folder first, whatever the default directories
    // (Windows' own honours them); a DLL of that name already loaded is the
    // one any later load by name gets.
    LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return WinMainCRTStartup();
}

// Resolves the delay-loaded import whose address table slot is `slot`, for
// the descriptor `descriptor`: loads the DLL from the system directory (once;
// threads that race here agree through the descriptor's module handle),
// finds the function, writes it into the slot and returns it. A DLL or
// function that is missing raises the exceptions that Windows' own delay-load
// helper raises, not to be continued, with the DLL's name as their one
// argument; they end the process through the crash report.
[[gnu::used]] FARPROC zundelResolveDelayImport(const IMAGE_DELAYLOAD_DESCRIPTOR* descriptor, FARPROC* slot) {
    const DWORD lastError = GetLastError();
    auto* base = reinterpret_cast<unsigned char*>(&__ImageBase);
    constexpr DWORD kModuleNotFound = 0xC06D007E;  // VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND)
    constexpr DWORD kProcNotFound = 0xC06D007F;    // VcppException(ERROR_SEVERITY_ERROR, ERROR_PROC_NOT_FOUND)
    const char* dllName = reinterpret_cast<const char*>(base + descriptor->DllNameRVA);
    const auto fail = [dllName](DWORD code) {
        const ULONG_PTR name = reinterpret_cast<ULONG_PTR>(dllName);
        RaiseException(code, EXCEPTION_NONCONTINUABLE, 1, &name);
    };
    // dlltool's descriptors hold relative addresses; any other kind is not
    // one of ours.
    if ((descriptor->Attributes.AllAttributes & 1) == 0) fail(kModuleNotFound);

    auto* moduleSlot = reinterpret_cast<HMODULE*>(base + descriptor->ModuleHandleRVA);
    HMODULE module = __atomic_load_n(moduleSlot, __ATOMIC_ACQUIRE);
    if (module == nullptr) {
        HMODULE loaded = LoadLibraryExA(dllName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (loaded == nullptr) fail(kModuleNotFound);
        HMODULE expected = nullptr;
        if (__atomic_compare_exchange_n(moduleSlot, &expected, loaded, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            module = loaded;
        } else {
            FreeLibrary(loaded);  // another thread's load won; the DLL stays loaded through it
            module = expected;
        }
    }

    auto* table = reinterpret_cast<FARPROC*>(base + descriptor->ImportAddressTableRVA);
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + descriptor->ImportNameTableRVA);
    const IMAGE_THUNK_DATA64& entry = names[slot - table];
    FARPROC function = nullptr;
    if (IMAGE_SNAP_BY_ORDINAL64(entry.u1.Ordinal)) {
        function = GetProcAddress(module, MAKEINTRESOURCEA(IMAGE_ORDINAL64(entry.u1.Ordinal)));
    } else {
        const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + entry.u1.AddressOfData);
        function = GetProcAddress(module, reinterpret_cast<const char*>(byName->Name));
    }
    if (function == nullptr) fail(kProcNotFound);
    __atomic_store_n(slot, function, __ATOMIC_RELEASE);
    SetLastError(lastError);
    return function;
}

}  // extern "C"

// __delayLoadHelper2(descriptor, slot), which every delay-load thunk calls
// with the arguments of the function it stands for still in their registers.
// The thunks that dlltool makes save only the integer argument registers
// (rcx, rdx, r8, r9) around the call; a function with floating-point
// arguments (glClearColor, glOrtho) has them in xmm0 to xmm3, which the
// Windows calls made while resolving may change. So this helper saves them
// too, calls zundelResolveDelayImport, restores them and returns the
// function's address in rax, which the thunk jumps to. Defined here, it is
// the one the linker takes; MinGW-w64's own is never pulled in.
//
// In a section of its own, so that the linker keeps or drops it by itself;
// the assembler for this target has no .pushsection, so .text is the
// section left current, as the compiler expects it after a top-level asm.
//
// Frame: 0x20 bytes of shadow space for the callee, then xmm0 to xmm3; 0x68
// bytes in all keep the stack 16-byte aligned at the call (it is 8 off on
// entry, as after any call).
asm(R"(
    .section .text$__delayLoadHelper2,"xr"
    .globl __delayLoadHelper2
    .def __delayLoadHelper2; .scl 2; .type 32; .endef
    .seh_proc __delayLoadHelper2
__delayLoadHelper2:
    subq $0x68, %rsp
    .seh_stackalloc 0x68
    .seh_endprologue
    movdqu %xmm0, 0x20(%rsp)
    movdqu %xmm1, 0x30(%rsp)
    movdqu %xmm2, 0x40(%rsp)
    movdqu %xmm3, 0x50(%rsp)
    call zundelResolveDelayImport
    movdqu 0x20(%rsp), %xmm0
    movdqu 0x30(%rsp), %xmm1
    movdqu 0x40(%rsp), %xmm2
    movdqu 0x50(%rsp), %xmm3
    addq $0x68, %rsp
    ret
    .seh_endproc
    .text
)");
