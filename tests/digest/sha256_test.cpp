/*
 * Tests the SHA-256 digest type and hasher: hex text in and out, digests as keys in hashed
 * containers, and hashing of a whole string, of pieces and of a stream. The parse tests go through
 * parseOutcome, which turns either outcome into a list of strings, so one comparison covers both
 * success and the exact error text. The hex digest of "abc" serves twice, as the valid text that
 * the parse tests alter and as the answer the hash tests expect. Random inputs use fixed seeds, so
 * a failing case comes back on the next run.
 */
#include "digest/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace zundel {
namespace {

using Messages = std::vector<std::string>;

constexpr std::string_view kAbcHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Success is shown as "ok " plus the digest written back as hex, not the input text, which is why
// upper-case input is expected to come out in lower case.
Messages parseOutcome(std::string_view text) {
    auto digest = Sha256Digest::parse(text);
    if (digest) return {"ok " + digest->toHex()};
    return digest.error().messages();
}

TEST(Sha256Digest, ParseTable) {
    const Messages length{"a sha256 must be 64 hex digits"};
    const Messages notHex{"a sha256 is not hexadecimal", "invalid digit found in string"};
    std::string upper(kAbcHex);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string twoByteCharacters;
    std::string fourByteCharacters;
    // The length rule counts bytes. "é" takes two bytes in UTF-8, so 32 of them make 64 bytes and
    // get as far as the digit check, while 64 of them make 128 bytes and fail on length.
    for (int i = 0; i < 32; ++i) twoByteCharacters += "é";
    for (int i = 0; i < 64; ++i) fourByteCharacters += "é";
    const std::vector<std::pair<std::string, Messages>> cases = {
        {std::string(kAbcHex), {"ok " + std::string(kAbcHex)}},
        {upper, {"ok " + std::string(kAbcHex)}},
        {"", length},
        {std::string(kAbcHex.substr(1)), length},        // 63
        {std::string(kAbcHex) + "0", length},            // 65
        {std::string(kAbcHex.substr(2)) + "é", notHex},  // 64 bytes, 63 characters
        {twoByteCharacters, notHex},                     // 64 bytes, 32 characters
        {fourByteCharacters, length},                    // 64 characters, 128 bytes
        {"0x" + std::string(kAbcHex.substr(2)), notHex},
        {std::string(kAbcHex.substr(0, 62)) + "\n\n", notHex},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseOutcome(text), expected);
    }
}

TEST(Sha256Digest, AnyForeignCharacterAnywhereIsRefused) {
    // Several of these sit right beside a valid range: '/' and ':' around the decimal digits, '@'
    // and 'G' around A-F, '`' and 'g' around a-f. The NUL is written by index, so the text stays
    // 64 bytes long and must fail as a bad digit, not as a short text.
    for (char bad : {'g', ' ', '+', '-', 'G', '\0', '/', ':', '@', '`', '\x80', '\xff'}) {
        for (std::size_t position = 0; position < 64; ++position) {
            std::string text(kAbcHex);
            text[position] = bad;
            const Messages got = parseOutcome(text);
            ASSERT_EQ(got, (Messages{"a sha256 is not hexadecimal", "invalid digit found in string"}))
                << "character " << int(static_cast<unsigned char>(bad)) << " at " << position;
        }
    }
}

TEST(Sha256Digest, HexRoundTripsForRandomDigests) {
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 2000; ++i) {
        Sha256Digest::Bytes bytes;
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        const Sha256Digest digest(bytes);
        const std::string hex = digest.toHex();
        ASSERT_EQ(hex.size(), 64u);
        ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
        auto back = Sha256Digest::parse(hex);
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(*back, digest);
        ASSERT_EQ(back->bytes(), bytes);
    }
}

TEST(Sha256Digest, HexIsHighNibbleFirst) {
    Sha256Digest::Bytes bytes{};
    bytes[0] = 0x0f;
    bytes[1] = 0xa0;
    bytes[31] = 0x01;
    // Bytes 2 to 30 are zero, which makes 58 digits, so the total is 4 + 58 + 2 = 64. Writing the
    // low nibble first would start the text with "f00a".
    EXPECT_EQ(Sha256Digest(bytes).toHex(), "0fa0" + std::string(58, '0') + "01");
}

TEST(Sha256Digest, FromBytesNeedsExactly32) {
    EXPECT_FALSE(Sha256Digest::fromBytes(std::string(31, 'x')).has_value());
    EXPECT_FALSE(Sha256Digest::fromBytes(std::string(33, 'x')).has_value());
    EXPECT_FALSE(Sha256Digest::fromBytes("").has_value());
    auto digest = Sha256Digest::fromBytes(std::string(32, '\x11'));
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->toHex(), std::string(64, '1'));
}

TEST(Sha256Digest, EqualityAndHashing) {
    std::mt19937_64 random(7);
    std::vector<Sha256Digest> digests;
    for (int i = 0; i < 1000; ++i) {
        Sha256Digest::Bytes bytes;
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        digests.emplace_back(bytes);
    }
    // Digests differing in one byte only, wherever it is, are different keys.
    for (std::size_t position = 0; position < 32; ++position) {
        Sha256Digest::Bytes bytes = digests[0].bytes();
        bytes[position] ^= 1;
        ASSERT_NE(Sha256Digest(bytes), digests[0]);
        digests.emplace_back(bytes);
    }
    std::unordered_set<Sha256Digest> set(digests.begin(), digests.end());
    // The set drops equal keys, so matching sizes prove the 1000 random digests and their 32
    // variants distinct. The map below relies on this: a repeated key would overwrite the earlier
    // index.
    EXPECT_EQ(set.size(), digests.size());
    std::unordered_map<Sha256Digest, int> map;
    for (std::size_t i = 0; i < digests.size(); ++i) map[digests[i]] = static_cast<int>(i);
    for (std::size_t i = 0; i < digests.size(); ++i) {
        const Sha256Digest copy(digests[i].bytes());
        ASSERT_EQ(std::hash<Sha256Digest>()(copy), std::hash<Sha256Digest>()(digests[i]));
        ASSERT_EQ(map.at(copy), static_cast<int>(i));
    }
}

TEST(Sha256, KnownDigests) {
    // FIPS 180-2 examples.
    EXPECT_EQ(sha256("").toHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256("abc").toHex(), kAbcHex);
    EXPECT_EQ(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").toHex(),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256(std::string(1000000, 'a')).toHex(),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(sha256(std::string("a\0b", 3)), sha256(std::string("a\0b", 3)));
    EXPECT_NE(sha256(std::string("a\0b", 3)), sha256("a"));
}

TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole) {
    std::mt19937 random(99);
    for (int round = 0; round < 200; ++round) {
        // The size can be 0; the loop below is then skipped, and finish with no update before it
        // must give the digest of the empty string.
        std::string data(random() % 5000, '\0');
        for (char& c : data) c = static_cast<char>(random());
        Sha256 hash;
        std::size_t at = 0;
        while (at < data.size()) {
            // A piece has 0 to 299 bytes, so empty updates are tried too; the position then stays
            // put and the loop draws again.
            const std::size_t piece = std::min<std::size_t>(data.size() - at, random() % 300);
            hash.update(std::string_view(data).substr(at, piece));
            at += piece;
        }
        ASSERT_EQ(hash.finish(), sha256(data));
        // finish starts afresh.
        hash.update("abc");
        ASSERT_EQ(hash.finish().toHex(), kAbcHex);
    }
}

TEST(Sha256, OfStream) {
    std::string data(200000, '\0');
    // The i / 251 term breaks the 256-byte period that i * 7 has alone: bytes 4096 apart differ by
    // 16 or 17, so a block of that size read twice or left out would change the digest.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    std::istringstream in(data);
    auto digest = sha256Of(in);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, sha256(data));
    std::istringstream empty("");
    EXPECT_EQ(*sha256Of(empty), sha256(""));
}

TEST(Sha256, StreamErrorsAreReported) {
    std::istringstream in("abc");
    // The text is still in the buffer, but a stream that is already bad must give an error, not
    // the digest of "abc" or of nothing.
    in.setstate(std::ios::badbit);
    auto digest = sha256Of(in);
    ASSERT_FALSE(digest.has_value());
    EXPECT_EQ(digest.error().messages(), Messages{"the data could not be read"});
}

}  // namespace
}  // namespace zundel
