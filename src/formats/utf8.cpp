/*
 * Checks a byte string in one pass and stops at the first fault. The lead byte fixes the
 * sequence's length and the smallest code point allowed for it, the continuation bytes are folded
 * in, and the finished code point is tested. Every offset reported is that of the byte where the
 * faulty sequence starts.
 */
#include "formats/utf8.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace zundel {

namespace {

std::string describeAt(std::string_view what, std::size_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

}  // namespace

Status checkUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Plain ASCII runs are the common case; skip them eight bytes at a time.
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            // A set top bit marks a non-ASCII byte, and the mask is the same in either byte order.
            // When one is found, the code below advances by one character before eight bytes are
            // tried again.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t lowest;  // the smallest code point this length may carry
        std::uint32_t codePoint;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            lowest = 0x80;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            lowest = 0x800;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            lowest = 0x10000;
            codePoint = lead & 0x07;
        } else if (lead >= 0x80 && lead <= 0xBF) {
            return fail(describeAt("unexpected continuation byte", i));
        } else {
            // 0xC0, 0xC1 only start overlong forms; 0xF5 and above lie beyond U+10FFFF.
            return fail(describeAt("invalid byte", i));
        }
        // Must precede the loop, which would otherwise read past the end.
        if (size - i < length) return fail(describeAt("incomplete sequence", i));
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = data[i + k];
            if ((next & 0xC0) != 0x80) return fail(describeAt("incomplete sequence", i));
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Lead bytes alone do not rule these out: E0 80 80 gives 0, ED A0 80 gives 0xD800 and F4
        // 90 80 80 gives 0x110000.
        if (codePoint < lowest) return fail(describeAt("overlong encoding", i));
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return fail(describeAt("encoded surrogate", i));
        if (codePoint > 0x10FFFF) return fail(describeAt("code point above U+10FFFF", i));
        i += length;
    }
    return {};
}

}  // namespace zundel
