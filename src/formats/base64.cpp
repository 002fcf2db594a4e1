/*
 * Turns bytes into padded base64 text and back, the decoder accepting only text the encoder could
 * have produced. Both directions pass each three bytes or four characters through a 24-bit
 * integer, the first in the highest bits. The decoder's lookup table is built at compile time from
 * the encoder's alphabet, so the two agree, and decoding stops at the first fault with an error
 * instead of partial output.
 */
#include "formats/base64.h"

#include <array>
#include <cstdint>

namespace zundel {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real values run from 0 to 63, so this marker cannot collide with one.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kNotInAlphabet;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = makeDecodeTable();

std::string describeCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // A space, a control character or a byte above 0x7E is shown in hex, which keeps the message
    // readable: a newline becomes "byte 0x0a".
    if (byte >= 0x21 && byte <= 0x7E) return std::string("character '") + c + "'";
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

std::unexpected<Error> invalidAt(char c, std::size_t offset) {
    return fail("invalid " + describeCharacter(c) + " at offset " + std::to_string(offset));
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts to an unsigned byte, a char of 0x80 or more could sign-extend and
        // overwrite its neighbours' bits.
        const std::uint32_t group = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                    (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += kAlphabet[(group >> 6) & 0x3F];
        text += kAlphabet[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    // For the single byte 0x4D the group is 0x4D0000, whose top two sextets are 19 and 16: "TQ==".
    // With no bytes left over, nothing is added, so empty input gives empty text.
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += "==";
    } else if (rest == 2) {
        const std::uint32_t group =
            (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += kAlphabet[(group >> 6) & 0x3F];
        text += '=';
    }
    return text;
}

Result<std::string> decodeBase64(std::string_view text) {
    // The loop below relies on this to read four characters per group without further bounds
    // checks.
    if (text.size() % 4 != 0) {
        return fail("invalid length " + std::to_string(text.size()) + ": not a whole number of four-character groups");
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t start = 0; start < text.size(); start += 4) {
        const bool last = start + 4 == text.size();
        // How many characters of this group carry data: padding may only end the last group.
        std::size_t dataCharacters = 4;
        // "TQ==" has 2 data characters and "TWE=" has 3. In "TQ=A" the count stays 4, so the
        // lookup below rejects the "=" as misplaced.
        if (last && text[start + 3] == '=') dataCharacters = text[start + 2] == '=' ? 2 : 3;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[start + k];
            if (k >= dataCharacters) continue;  // checked to be "=" above
            const std::uint8_t value = kDecode[static_cast<unsigned char>(c)];
            if (value == kNotInAlphabet) {
                if (c == '=') return fail("misplaced padding at offset " + std::to_string(start + k));
                return invalidAt(c, start + k);
            }
            group |= std::uint32_t(value) << (18 - 6 * k);
        }
        if (dataCharacters == 4) {
            bytes += static_cast<char>(group >> 16);
            bytes += static_cast<char>(group >> 8);
            bytes += static_cast<char>(group);
        } else {
            // The last data character carries bits beyond the encoded bytes; they must be zero.
            const std::uint32_t unused = dataCharacters == 2 ? 0xFFFF : 0xFF;
            // "TR==" gives 0x4D1000, whose low 16 bits are not zero; accepting it would let two
            // texts decode to the byte of "TQ==".
            if ((group & unused) != 0) {
                return fail("non-zero trailing bits at offset " + std::to_string(start + dataCharacters - 1));
            }
            bytes += static_cast<char>(group >> 16);
            if (dataCharacters == 3) bytes += static_cast<char>(group >> 8);
        }
    }
    return bytes;
}

}  // namespace zundel
