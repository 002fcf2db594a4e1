// Ed25519's group order L and sums of scalars, as 32 little-endian bytes: what
// the tests of the S < L rule build their signatures from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "channel/test_keys.h"

namespace zundel::test {

// The group order L, little-endian.
inline const std::string kGroupOrder =
    fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// a + b on 32-byte little-endian numbers, the carry out of the top dropped.
inline std::string addLittleEndian(std::string_view a, std::string_view b) {
    std::string sum(32, '\0');
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned total = static_cast<std::uint8_t>(a[i]) + static_cast<std::uint8_t>(b[i]) + carry;
        sum[i] = static_cast<char>(total & 0xFF);
        carry = total >> 8;
    }
    return sum;
}

}  // namespace zundel::test
