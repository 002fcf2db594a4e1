/*
 * Computes SHA-256 digests with libgcrypt and converts them to and from hexadecimal text and raw
 * bytes. Data in memory is hashed in one call, while a stream is fed in blocks through a Sha256
 * object, whose State owns the library handle. Both ways call ensureCryptoReady before their first
 * libgcrypt call. Malformed digest text and unreadable streams are returned as errors, but a
 * failing library or a moved-from hash object is fatal.
 */
#include "json/sha256.h"

#include <gcrypt.h>

#include <array>
#include <cstring>
#include <istream>
#include <vector>

#include "base/fatal.h"
#include "json/crypto_init.h"

namespace zundel {

namespace {

// The value of each hexadecimal digit of either case; -1 for everything else.
constexpr std::array<std::int8_t, 256> makeHexTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) value = -1;
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = static_cast<std::int8_t>(10 + i);
        table['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}
constexpr auto kHexValue = makeHexTable();

// The cast matters where char is signed: a byte of 0x80 or more would otherwise be a negative
// index.
int hexValue(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

}  // namespace

Result<Sha256Digest> Sha256Digest::parse(std::string_view text) {
    if (text.size() != 2 * kSize) return fail("a sha256 must be 64 hex digits");
    Bytes bytes;
    for (std::size_t i = 0; i < kSize; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return fail(Error::chain({"a sha256 is not hexadecimal", "invalid digit found in string"}));
        }
        // The first digit is the upper half: "a7" gives 10 and 7, hence 0xA7.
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
    ensureCryptoReady();
    Sha256Digest::Bytes out;
    gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), bytes.data(), bytes.size());
    return Sha256Digest(out);
}

struct Sha256::State {
    gcry_md_hd_t handle = nullptr;
    // gcry_md_close ignores a null handle, so a State that was never opened can be destroyed too.
    ~State() { gcry_md_close(handle); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    ensureCryptoReady();
    if (gcry_error_t error = gcry_md_open(&state_->handle, GCRY_MD_SHA256, 0)) {
        fatal(std::string("libgcrypt cannot start a SHA-256: ") + gcry_strerror(error));
    }
}

// These are defined below State because the unique_ptr needs the complete type to delete it.
// Moving leaves the source's state_ null, which update and finish test for.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (!state_) fatal("SHA-256 used after it was moved from");
    gcry_md_write(state_->handle, bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
    if (!state_) fatal("SHA-256 used after it was moved from");
    // gcry_md_read finalises the hash and returns a pointer into the handle's own memory, so the
    // bytes are copied out before the reset. After the reset the object can hash a new message.
    const unsigned char* result = gcry_md_read(state_->handle, GCRY_MD_SHA256);
    if (result == nullptr) fatal("libgcrypt gave no SHA-256 result");
    Sha256Digest::Bytes out;
    std::memcpy(out.data(), result, out.size());
    gcry_md_reset(state_->handle);
    return Sha256Digest(out);
}

Result<Sha256Digest> sha256Of(std::istream& in) {
    Sha256 hash;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // count: 70000 bytes arrive as 65536 and then 4464.
        if (got > 0) hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    // Only reaching the end counts as success, so a stream that had already failed on entry gives
    // an error and not the digest of nothing.
    if (in.bad() || !in.eof()) return fail("the data could not be read");
    return hash.finish();
}

}  // namespace zundel

std::size_t std::hash<zundel::Sha256Digest>::operator()(const zundel::Sha256Digest& digest) const noexcept {
    std::uint64_t words[4];
    std::memcpy(words, digest.bytes().data(), sizeof words);
    // The words are read in the machine's byte order, so the value suits tables in memory but not
    // storage.
    return static_cast<std::size_t>(words[0] ^ (words[1] * 0x9E3779B97F4A7C15ULL) ^ words[2] ^ words[3]);
}
