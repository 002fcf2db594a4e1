#include "formats/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace zundel {
namespace {

using Messages = std::vector<std::string>;

Messages decodeOutcome(std::string_view text) {
    auto bytes = decodeBase64(text);
    if (bytes) return {"ok " + *bytes};
    return bytes.error().messages();
}

TEST(Base64, Rfc4648Examples) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(encodeBase64(bytes), text);
        EXPECT_EQ(decodeOutcome(text), Messages{"ok " + bytes});
    }
    // Every one of the 64 symbols, and bytes of every value.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    const std::string text = encodeBase64(all);
    EXPECT_EQ(*decodeBase64(text), all);
    EXPECT_EQ(encodeBase64("\xfb\xff\xbf"), "+/+/");
}

TEST(Base64, Refusals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zg", "invalid length 2: not a whole number of four-character groups"},
        {"Zg=", "invalid length 3: not a whole number of four-character groups"},
        {"Zg===", "invalid length 5: not a whole number of four-character groups"},
        {"Zm9vYmFy\n", "invalid length 9: not a whole number of four-character groups"},
        {"Zm9v\nZm9", "invalid byte 0x0a at offset 4"},
        {"Zm9v\r\nZm", "invalid byte 0x0d at offset 4"},
        {"Zm 9", "invalid byte 0x20 at offset 2"},
        {"Zm\t9", "invalid byte 0x09 at offset 2"},
        {"Zm9-", "invalid character '-' at offset 3"},  // the URL-safe alphabet
        {"Zm_v", "invalid character '_' at offset 2"},
        {"Zm9.", "invalid character '.' at offset 3"},
        {std::string("Zm9\0", 4), "invalid byte 0x00 at offset 3"},
        {"Zm9\xc3", "invalid byte 0xc3 at offset 3"},
        {"Zm9vZm9vZ===", "misplaced padding at offset 9"},
        {"====", "misplaced padding at offset 0"},
        {"Zg==Zg==", "misplaced padding at offset 2"},  // padding before the last group
        {"AB=C", "misplaced padding at offset 2"},
        {"Zh==", "non-zero trailing bits at offset 1"},  // low four bits of 'h' are not zero
        {"Zm9=", "non-zero trailing bits at offset 2"},  // low two bits of '9' are not zero
        {"AAB=", "non-zero trailing bits at offset 2"},
        {"AB==", "non-zero trailing bits at offset 1"},
    };
    for (const auto& [text, description] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decodeOutcome(text), Messages{description});
    }
}

// A deliberately naive decoder: collects the six bits of every symbol, ignores
// "=" wherever it is and drops the bits that do not make a whole byte.
std::optional<std::string> lenientDecode(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bits;
    for (char c : text) {
        if (c == '=') continue;
        const auto at = alphabet.find(c);
        if (at == std::string::npos || c == '\0') return std::nullopt;
        for (int bit = 5; bit >= 0; --bit) bits += (at >> bit) & 1 ? '1' : '0';
    }
    std::string bytes;
    for (std::size_t i = 0; i + 8 <= bits.size(); i += 8)
        bytes += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
    return bytes;
}

// Strictness means: a text is accepted exactly when it is the one encoding of
// some bytes. Checked against the naive decoder on texts that are valid
// encodings with a few random edits.
TEST(Base64, AcceptsExactlyTheCanonicalEncodings) {
    std::mt19937 random(4648);
    const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string hostile("=-_ \n\r\t.\0\xc3\xa9", 11);
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 12, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::string text = encodeBase64(bytes);
        const int edits = random() % 3;
        for (int e = 0; e < edits; ++e) {
            const char c = random() % 4 == 0 ? hostile[random() % hostile.size()] : symbols[random() % symbols.size()];
            const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
            switch (random() % 3) {
                case 0:
                    if (at < text.size()) text[at] = c;
                    break;
                case 1:
                    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                    break;
                default:
                    if (at < text.size()) text.erase(at, 1);
                    break;
            }
        }
        const auto naive = lenientDecode(text);
        const bool canonical = naive && encodeBase64(*naive) == text;
        auto decoded = decodeBase64(text);
        ASSERT_EQ(decoded.has_value(), canonical) << "text '" << text << "'";
        if (decoded) {
            ASSERT_EQ(*decoded, *naive);
            ++accepted;
        } else {
            ASSERT_EQ(decoded.error().messages().size(), 1u);
            ++refused;
        }
    }
    // Both outcomes must have been exercised plenty.
    EXPECT_GT(accepted, 5000);
    EXPECT_GT(refused, 5000);
}

TEST(Base64, RoundTripForRandomBytes) {
    std::mt19937 random(1);
    for (int round = 0; round < 5000; ++round) {
        std::string bytes(random() % 100, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        const std::string text = encodeBase64(bytes);
        ASSERT_EQ(text.size() % 4, 0u);
        auto back = decodeBase64(text);
        ASSERT_TRUE(back.has_value()) << text << ": " << back.error().logText();
        ASSERT_EQ(*back, bytes);
    }
}

// Changing one character of a valid text either makes it invalid or makes it
// the encoding of other bytes; never of the same bytes.
TEST(Base64, SingleCharacterChangesNeverDecodeToTheSameBytes) {
    std::mt19937 random(2);
    for (int round = 0; round < 5000; ++round) {
        std::string bytes(1 + random() % 40, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::string text = encodeBase64(bytes);
        const std::size_t at = random() % text.size();
        char replacement;
        do {
            replacement = static_cast<char>(random());
        } while (replacement == text[at]);
        text[at] = replacement;
        auto decoded = decodeBase64(text);
        if (decoded) {
            ASSERT_NE(*decoded, bytes) << text;
        }
    }
}

}  // namespace
}  // namespace zundel
