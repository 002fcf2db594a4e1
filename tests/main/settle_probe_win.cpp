/*
 * Spells the UTF-16 command line Windows holds for this process as hexadecimal, four digits a
 * unit.
 */
#include <windows.h>

#include <string>

#include "main/settle_probe.h"

namespace zundel::probe {

std::string rawCommandLineHex() {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const wchar_t* unit = GetCommandLineW(); *unit != L'\0'; ++unit) {
        auto value = static_cast<unsigned>(static_cast<char16_t>(*unit));
        // Highest four bits first: L'A' (0x0041) becomes 0041.
        for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 15];
    }
    return out;
}

}  // namespace zundel::probe
