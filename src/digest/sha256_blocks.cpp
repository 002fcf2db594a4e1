// SHA-256 as FIPS 180-4 defines it. Every downloaded and installed byte and
// every file of a checked tree goes through here, so hashing is on the hot path
// of a download and of the check of an installed tree. Here: the portable
// compression function (general registers only, for any processor), the table
// of every implementation with the choice among them (the x86-64 ones are in
// sha256_ssse3.cpp, sha256_avx2.cpp and sha256_shaext.cpp), and the running
// hash.
#include "digest/sha256_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "digest/sha256_rounds.h"
#include "digest/sha256_x86.h"
#include "digest/x86_features.h"

namespace zundel::sha256Internal {

namespace {

// H0..H7 before the first block: the first 32 bits of the fractional parts of
// the square roots of the first eight primes.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

std::uint32_t loadBigEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

void storeBigEndian32(std::uint32_t value, unsigned char* bytes) {
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

// --- portable ------------------------------------------------------------------

std::uint32_t smallSigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
std::uint32_t smallSigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

void portableBlocks(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
    constexpr RoundForm kForm = RoundForm::kChained;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; count > 0; --count, blocks += RunningHash::kBlockSize) {
        // The message schedule W[0..63] and, for the rounds, K[t] + W[t]. Each
        // group of four rounds runs while the words sixteen ahead are made.
        std::uint32_t w[64];
        std::uint32_t wk[64];
        for (int t = 0; t < 16; ++t) {
            w[t] = loadBigEndian32(blocks + 4 * t);
            wk[t] = kRoundConstants[t] + w[t];
        }
        std::uint32_t bXorC = b ^ c;
        for (int t = 0; t < 64; t += 8) {
            for (int i = t + 16; i < t + 20 && i < 64; ++i) {
                w[i] = smallSigma1(w[i - 2]) + w[i - 7] + smallSigma0(w[i - 15]) + w[i - 16];
                wk[i] = kRoundConstants[i] + w[i];
            }
            fourRounds<kForm>(a, b, c, d, e, f, g, h, wk + t, bXorC);
            for (int i = t + 20; i < t + 24 && i < 64; ++i) {
                w[i] = smallSigma1(w[i - 2]) + w[i - 7] + smallSigma0(w[i - 15]) + w[i - 16];
                wk[i] = kRoundConstants[i] + w[i];
            }
            fourRounds<kForm>(e, f, g, h, a, b, c, d, wk + t + 4, bXorC);
        }
        addIntoState(state, a, b, c, d, e, f, g, h);
    }
}

}  // namespace

std::span<const Implementation> implementations() {
    // Built on the first call; a function-local static is initialised exactly
    // once, even when several threads arrive together.
    static const Implementation table[] = {
        {"portable", portableBlocks, true},
#if defined(__x86_64__)
        {"ssse3", ssse3Blocks, cpuHasSsse3()},
        {"avx2", avx2Blocks, cpuHasAvx2WithBmi()},
        {"sha-extensions", shaExtensionBlocks, cpuHasShaExtensions()},
#endif
    };
    return table;
}

BlockFunction chosenBlocks() {
    static const BlockFunction chosen = [] {
        BlockFunction fastest = nullptr;
        for (const Implementation& implementation : implementations()) {
            if (implementation.usable) fastest = implementation.blocks;
        }
        return fastest;
    }();
    return chosen;
}

RunningHash::RunningHash(BlockFunction blocks) : blocks_(blocks) { restart(); }

void RunningHash::restart() {
    state_ = kInitialState;
    pendingSize_ = 0;
    length_ = 0;
}

void RunningHash::update(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return;
    length_ += size;
    if (pendingSize_ > 0) {
        const std::size_t taken = std::min(kBlockSize - pendingSize_, size);
        std::memcpy(pending_.data() + pendingSize_, bytes, taken);
        pendingSize_ += taken;
        bytes += taken;
        size -= taken;
        if (pendingSize_ < kBlockSize) return;
        blocks_(state_.data(), pending_.data(), 1);
        pendingSize_ = 0;
    }
    // Whole blocks straight from the caller's memory.
    const std::size_t whole = size / kBlockSize;
    if (whole > 0) {
        blocks_(state_.data(), bytes, whole);
        bytes += whole * kBlockSize;
        size -= whole * kBlockSize;
    }
    if (size > 0) std::memcpy(pending_.data(), bytes, size);
    pendingSize_ = size;
}

RunningHash::Digest RunningHash::finish() {
    // The padding: one 1 bit, zero bits up to 8 bytes short of a block's end,
    // then the message's length in bits as a 64-bit big-endian number (modulo
    // 2^64, as for any message SHA-256 takes). When fewer than 9 bytes of the
    // block are left, the padding runs into one more block.
    const std::uint64_t bits = length_ << 3;
    pending_[pendingSize_++] = 0x80;
    if (pendingSize_ > kBlockSize - 8) {
        std::memset(pending_.data() + pendingSize_, 0, kBlockSize - pendingSize_);
        blocks_(state_.data(), pending_.data(), 1);
        pendingSize_ = 0;
    }
    std::memset(pending_.data() + pendingSize_, 0, kBlockSize - 8 - pendingSize_);
    storeBigEndian32(static_cast<std::uint32_t>(bits >> 32), pending_.data() + kBlockSize - 8);
    storeBigEndian32(static_cast<std::uint32_t>(bits), pending_.data() + kBlockSize - 4);
    blocks_(state_.data(), pending_.data(), 1);

    Digest digest;
    for (std::size_t i = 0; i < state_.size(); ++i) storeBigEndian32(state_[i], digest.data() + 4 * i);
    restart();
    return digest;
}

}  // namespace zundel::sha256Internal
