// SHA-256 digests: the 32-byte value that identifies every file of a tree, its
// text form (64 hexadecimal digits) and the computation itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "digest/sha256_blocks.h"

namespace zundel {

class Sha256Digest {
public:
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<std::uint8_t, kSize>;

    // All zero bytes.
    Sha256Digest() = default;
    explicit Sha256Digest(const Bytes& bytes) : bytes_(bytes) {}

    // Reads the text form: exactly 64 bytes, each pair two hexadecimal digits
    // of either case, the high nibble first. Fails with "a sha256 must be 64
    // hex digits" when the length is wrong, otherwise with "a sha256 is not
    // hexadecimal" over "invalid digit found in string".
    [[nodiscard]] static Result<Sha256Digest> parse(std::string_view text);

    // The digest held by exactly 32 raw bytes; none when there are more or fewer.
    static std::optional<Sha256Digest> fromBytes(std::string_view bytes);

    // 64 lower-case hexadecimal digits.
    std::string toHex() const;

    const Bytes& bytes() const { return bytes_; }

    friend bool operator==(const Sha256Digest&, const Sha256Digest&) = default;

private:
    Bytes bytes_{};
};

// The SHA-256 of `bytes`.
Sha256Digest sha256(std::string_view bytes);

// SHA-256 computed over data that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // The digest of everything given so far; the object starts afresh afterwards.
    Sha256Digest finish();

private:
    // The state is a few dozen bytes, held in place: no allocation per hash.
    sha256Internal::RunningHash hash_;
};

// The SHA-256 of everything `in` yields until its end; fails with
// "the data could not be read" when the stream reports an error.
[[nodiscard]] Result<Sha256Digest> sha256Of(std::istream& in);

}  // namespace zundel

// Digests are uniformly distributed, so a few of their bytes make a good hash.
template <>
struct std::hash<zundel::Sha256Digest> {
    std::size_t operator()(const zundel::Sha256Digest& digest) const noexcept;
};
