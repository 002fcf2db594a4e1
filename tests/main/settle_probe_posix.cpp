/*
 * Turns the argument bytes Linux keeps in /proc/self/cmdline into hexadecimal text, two digits a
 * byte.
 */
#include <fstream>
#include <iterator>
#include <string>

#include "main/settle_probe.h"

namespace zundel::probe {

std::string rawCommandLineHex() {
    static const char kDigits[] = "0123456789abcdef";
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    for (char byte : all) {
        // A plain char may be signed; a byte from 0x80 up would then give a negative index.
        auto c = static_cast<unsigned char>(byte);
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace zundel::probe
