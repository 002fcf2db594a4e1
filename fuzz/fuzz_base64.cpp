// Strict base64: what the decoder accepts is exactly what the standard
// alphabet with required padding and zero trailing bits allows, every byte
// string has exactly one text, and encoding then decoding gives the bytes back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/base64.h"
#include "support/fuzz_support.h"

namespace {

using namespace zundel;

// The rules written out on their own: the standard alphabet, a whole number
// of four-character groups, "=" only at the end of the last group (one or
// two of them), and the bits beyond the encoded bytes zero.
std::optional<std::string> referenceDecode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string bits;  // one character per bit, as '0' and '1'
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int v = value(text[i]);
        if (v < 0) return std::nullopt;  // includes an "=" anywhere else
        for (int b = 5; b >= 0; --b) bits += (v >> b & 1) ? '1' : '0';
    }
    // One "=" leaves 18 data bits (16 used), two leave 12 (8 used).
    const std::size_t used = bits.size() / 8 * 8;
    if (bits.find('1', used) != std::string::npos) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < used; i += 8) bytes += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The input as text.
    const auto decoded = decodeBase64(input);
    const auto expected = referenceDecode(input);
    FUZZ_CHECK_EQ(decoded.has_value(), expected.has_value());
    if (decoded) {
        FUZZ_CHECK_EQ(*decoded, *expected);
        FUZZ_CHECK_EQ(decoded->size(), input.size() / 4 * 3 - (input.ends_with("==") ? 2 : input.ends_with("=") ? 1 : 0));
        // The only text of these bytes.
        FUZZ_CHECK_EQ(encodeBase64(*decoded), std::string(input));
    } else {
        FUZZ_CHECK(decoded.error().messages().size() == 1 && !decoded.error().outermost().empty());
    }

    // The input as bytes.
    const std::string text = encodeBase64(input);
    FUZZ_CHECK_EQ(text.size(), (size + 2) / 3 * 4);
    const auto back = decodeBase64(text);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK_EQ(*back, std::string(input));
    FUZZ_CHECK_EQ(referenceDecode(text).value_or("(refused)"), std::string(input));
    return 0;
}
