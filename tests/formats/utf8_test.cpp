/*
 * Checks the UTF-8 validator in three ways: a table of boundary cases with exact error texts,
 * random byte strings, and the encoding of every code point that may be encoded. The random
 * strings are judged by referenceValid, which decodes loosely, encodes the result again with
 * encode and demands the same bytes. Neither helper calls checkUtf8, so agreement means something,
 * but a mistake in encode would touch both the random and the exhaustive test.
 */
#include "formats/utf8.h"

#include <gtest/gtest.h>

#include <random>

namespace zundel {
namespace {

using Messages = std::vector<std::string>;

Messages outcome(std::string_view bytes) {
    auto checked = checkUtf8(bytes);
    if (checked) return {"ok"};
    return checked.error().messages();
}

TEST(Utf8, Table) {
    const std::string ascii40(40, 'a');
    // An offset names the first byte of the faulty sequence, not the byte where it breaks: 1 for x
    // E2 82. It counts bytes from the start of the text, so the last case gives 40 + 2 + 40 = 82,
    // "é" being two bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "ok"},
        {"plain text", "ok"},
        {std::string("nul \0 inside", 12), "ok"},
        {"\x7f", "ok"},
        {"\xc2\x80", "ok"},          // U+0080
        {"\xdf\xbf", "ok"},          // U+07FF
        {"\xe0\xa0\x80", "ok"},      // U+0800
        {"\xed\x9f\xbf", "ok"},      // U+D7FF
        {"\xee\x80\x80", "ok"},      // U+E000
        {"\xef\xbf\xbf", "ok"},      // U+FFFF
        {"\xf0\x90\x80\x80", "ok"},  // U+10000
        {"\xf4\x8f\xbf\xbf", "ok"},  // U+10FFFF
        {"Проверяем обновления", "ok"},
        {"\x80", "unexpected continuation byte at offset 0"},
        {"ab\xbf", "unexpected continuation byte at offset 2"},
        {"\xc0\x80", "invalid byte at offset 0"},  // overlong NUL
        {"\xc1\xbf", "invalid byte at offset 0"},
        {"\xe0\x80\x80", "overlong encoding at offset 0"},
        {"\xe0\x9f\xbf", "overlong encoding at offset 0"},
        {"\xf0\x8f\xbf\xbf", "overlong encoding at offset 0"},
        {"\xed\xa0\x80", "encoded surrogate at offset 0"},  // U+D800
        {"\xed\xbf\xbf", "encoded surrogate at offset 0"},  // U+DFFF
        {"\xf4\x90\x80\x80", "code point above U+10FFFF at offset 0"},
        {"\xf5\x80\x80\x80", "invalid byte at offset 0"},
        {"\xff", "invalid byte at offset 0"},
        {"\xfe", "invalid byte at offset 0"},
        {"x\xe2\x82", "incomplete sequence at offset 1"},  // cut off at the end
        {"\xe2\x28\xa1", "incomplete sequence at offset 0"},
        {"\xf0\x90\x80", "incomplete sequence at offset 0"},
        {"\xc3", "incomplete sequence at offset 0"},
        {ascii40 + "\xc3(", "incomplete sequence at offset 40"},
        {ascii40 + "é" + ascii40 + "\xff", "invalid byte at offset 82"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(outcome(bytes), Messages{expected});
    }
}

// An independent reading of the rules: a sequence is valid when it is exactly
// the encoding of a code point that is not a surrogate and not above U+10FFFF.
std::string encode(std::uint32_t cp) {
    // Surrogates and values above U+10FFFF are not refused here; callers must leave them out
    // themselves.
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For U+20AC the top bits are 2, giving E2; the middle six bits are 2, giving 82; the low
        // six are 2C, giving AC.
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

bool referenceValid(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        bool matched = false;
        for (std::size_t length = 1; length <= 4 && i + length <= bytes.size() && !matched; ++length) {
            // Collect the payload bits as if the bytes were well formed.
            const auto lead = static_cast<std::uint8_t>(bytes[i]);
            // The mask keeps the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3,
            // 0x07 for 4. Marker bits are dropped unchecked, since the comparison with encode
            // catches wrong ones. It catches overlong forms too: C0 80 yields code point 0, whose
            // encoding is the single byte 00.
            std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<std::uint8_t>(bytes[i + k]) & 0x3F);
            // The round trip alone would let these pass: encode turns 0xD800 back into ED A0 80
            // and 0x110000 back into F4 90 80 80.
            const bool allowed = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
            if (allowed && encode(cp) == bytes.substr(i, length)) {
                matched = true;
                i += length;
            }
        }
        if (!matched) return false;
    }
    return true;
}

TEST(Utf8, AgreesWithAnIndependentReadingOnRandomBytes) {
    std::mt19937 random(3629);
    // Bytes biased towards the interesting ones: leads, continuations, edges.
    const std::vector<std::uint8_t> interesting = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                                   0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    int valid = 0;
    for (int round = 0; round < 50000; ++round) {
        std::string bytes(random() % 10, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random() % 2 ? interesting[random() % interesting.size()] : random());
        }
        const bool expected = referenceValid(bytes);
        valid += expected;
        ASSERT_EQ(checkUtf8(bytes).has_value(), expected) << testing::PrintToString(bytes);
    }
    // Guards against a generator whose texts are nearly all invalid, which would leave acceptance
    // hardly tested.
    EXPECT_GT(valid, 5000);
}

TEST(Utf8, EveryCodePointEncodingIsAccepted) {
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // encode would give a surrogate three bytes that checkUtf8 has to refuse. The other
        // 1,112,064 code points are all tried.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        // Placed after an ASCII run so that the fast path hands over mid-word.
        ASSERT_TRUE(checkUtf8("abcde" + encode(cp) + "xyz").has_value()) << cp;
    }
}

}  // namespace
}  // namespace zundel
