/*
 * Computes SHA-256 digests and converts them to and from hexadecimal text and raw bytes. The
 * one-shot sha256 takes the same path as incremental use: construct a Sha256, update it, then
 * finish. That class forwards the work to hash_, which is built on whatever
 * sha256Internal::chosenBlocks returns. Parsing and fromBytes check the length before touching the
 * input, so neither builds a digest from too few bytes.
 */
#include "digest/sha256.h"

#include <array>
#include <cstring>

namespace zundel {

namespace {

// The value of each hexadecimal digit of either case; -1 for everything else.
constexpr std::array<std::int8_t, 256> makeHexTable() {
    std::array<std::int8_t, 256> table{};
    // Zero is the value of a real digit, so the zero-filled table cannot mark invalid characters
    // by itself.
    for (auto& value : table) value = -1;
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = static_cast<std::int8_t>(10 + i);
        table['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}
constexpr auto kHexValue = makeHexTable();

// Plain char may be signed: without the cast, byte 0xE9 could index the table at -23 instead of
// 233.
int hexValue(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

}  // namespace

Result<Sha256Digest> Sha256Digest::parse(std::string_view text) {
    if (text.size() != 2 * kSize) return fail("a sha256 must be 64 hex digits");
    Bytes bytes;
    for (std::size_t i = 0; i < kSize; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        // Both digits are checked before they are combined, because a -1 would otherwise be folded
        // into the byte.
        if (high < 0 || low < 0) {
            return fail(Error::chain({"a sha256 is not hexadecimal", "invalid digit found in string"}));
        }
        // The first digit is the high half: "3f" gives 3 << 4 | 15 = 63.
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return Sha256Digest(bytes);
}

std::optional<Sha256Digest> Sha256Digest::fromBytes(std::string_view bytes) {
    if (bytes.size() != kSize) return std::nullopt;
    Bytes raw;
    std::memcpy(raw.data(), bytes.data(), kSize);
    return Sha256Digest(raw);
}

// Output is lower case, so text parsed from upper-case digits does not come back as written.
std::string Sha256Digest::toHex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(2 * kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i) {
        text[2 * i] = kDigits[bytes_[i] >> 4];
        text[2 * i + 1] = kDigits[bytes_[i] & 0xF];
    }
    return text;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

Sha256::Sha256() : hash_(sha256Internal::chosenBlocks()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    hash_.update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Sha256Digest Sha256::finish() { return Sha256Digest(hash_.finish()); }

}  // namespace zundel

std::size_t std::hash<zundel::Sha256Digest>::operator()(const zundel::Sha256Digest& digest) const noexcept {
    std::uint64_t words[4];
    // Copying avoids reading the bytes through a misaligned pointer. The words take the machine's
    // byte order, so hash values can differ between platforms and suit only in-memory tables.
    std::memcpy(words, digest.bytes().data(), sizeof words);
    // Digest bits are already well mixed, so a cheap fold is enough; multiplying one word makes
    // its position matter.
    return static_cast<std::size_t>(words[0] ^ (words[1] * 0x9E3779B97F4A7C15ULL) ^ words[2] ^ words[3]);
}
