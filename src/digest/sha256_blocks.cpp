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

#if ZUNDEL_SHA256_X86 && !defined(__OPTIMIZE__)
#error "the portable code's rounds need an optimised build (src/digest/CMakeLists.txt asks for one)"
#endif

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

#if !ZUNDEL_SHA256_X86
std::uint32_t smallSigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
std::uint32_t smallSigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
#endif

// Round t, one of the rounds 16 to 63 (t = 16n + i), making its own word of
// the message schedule: `ring` holds the last sixteen, W[j] at ring[j mod 16],
// and W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16] takes the
// place of W[t-16]; the round runs on K[t] + W[t], `constants` pointing at
// K[16n]. The names and bXorC as in oneRound<RoundForm::kChained>
// (digest/sha256_rounds.h). On x86-64 written out, the word's making among
// the round's instructions, each sigma as two rotates of one copy and a shift
// of another, the ring's words read as operands: what the compiler makes of
// the same runs about a tenth slower, its registers spilled.
template <int i>
[[gnu::always_inline]] inline void scheduledRound(std::uint32_t a, std::uint32_t b, [[maybe_unused]] std::uint32_t c,
                                                  std::uint32_t& d, std::uint32_t e, std::uint32_t f, std::uint32_t g,
                                                  std::uint32_t& h, std::uint32_t* ring,
                                                  const std::uint32_t* constants, std::uint32_t& bXorC) {
#if ZUNDEL_SHA256_X86
    std::uint32_t word, t0, t1, t2;
    __asm__(
        "movl %[w15], %[word]\n\t"
        "movl %[w2], %[t2]\n\t"
        "movl %[e], %[t0]\n\t"
        "rorl $11, %[word]\n\t"
        "rorl $2, %[t2]\n\t"
        "rorl $14, %[t0]\n\t"
        "xorl %[w15], %[word]\n\t"
        "xorl %[w2], %[t2]\n\t"
        "movl %[a], %[t1]\n\t"
        "xorl %[e], %[t0]\n\t"
        "rorl $7, %[word]\n\t"
        "rorl $17, %[t2]\n\t"
        "rorl $9, %[t1]\n\t"
        "rorl $5, %[t0]\n\t"
        "xorl %[a], %[t1]\n\t"
        "xorl %[e], %[t0]\n\t"
        "rorl $6, %[t0]\n\t"          // Sigma1(e)
        "rorl $11, %[t1]\n\t"
        "addl %[t0], %[h]\n\t"
        "xorl %[a], %[t1]\n\t"
        "movl %[w15], %[t0]\n\t"
        "rorl $2, %[t1]\n\t"          // Sigma0(a)
        "shrl $3, %[t0]\n\t"
        "xorl %[t0], %[word]\n\t"     // sigma0(W[t-15])
        "movl %[w2], %[t0]\n\t"
        "shrl $10, %[t0]\n\t"
        "xorl %[t0], %[t2]\n\t"       // sigma1(W[t-2])
        "addl %[w16], %[word]\n\t"
        "addl %[t2], %[word]\n\t"
        "addl %[w7], %[word]\n\t"     // W[t]
        "movl %[f], %[t2]\n\t"
        "xorl %[g], %[t2]\n\t"
        "andl %[e], %[t2]\n\t"
        "xorl %[g], %[t2]\n\t"        // Ch(e, f, g)
        "addl %[t2], %[h]\n\t"
        "movl %[word], %[w16]\n\t"
        "addl %[k], %[word]\n\t"
        "addl %[word], %[h]\n\t"
        "movl %[a], %[t0]\n\t"
        "xorl %[b], %[t0]\n\t"        // a ^ b
        "andl %[t0], %[bc]\n\t"
        "xorl %[b], %[bc]\n\t"        // Maj(a, b, c)
        "addl %[h], %[d]\n\t"
        "addl %[bc], %[h]\n\t"
        "addl %[t1], %[h]"
        : [h] "+r"(h), [d] "+r"(d), [bc] "+r"(bXorC), [word] "=&r"(word), [t0] "=&r"(t0), [t1] "=&r"(t1),
          [t2] "=&r"(t2), [w16] "+m"(ring[i])
        : [a] "r"(a), [b] "r"(b), [e] "r"(e), [f] "r"(f), [g] "r"(g), [w15] "m"(ring[(i + 1) % 16]),
          [w7] "m"(ring[(i + 9) % 16]), [w2] "m"(ring[(i + 14) % 16]), [k] "m"(constants[i])
        : "cc");
    bXorC = t0;  // a ^ b
#else
    const std::uint32_t word = smallSigma1(ring[(i + 14) % 16]) + ring[(i + 9) % 16] +
                               smallSigma0(ring[(i + 1) % 16]) + ring[i];
    ring[i] = word;
    const std::uint32_t roundConstantPlusWord = constants[i] + word;
    oneRound<RoundForm::kChained>(a, b, c, d, e, f, g, h, roundConstantPlusWord, bXorC);
#endif
}

// Four of them, i = first..first+3; the names move as in fourRounds.
template <int first>
[[gnu::always_inline]] inline void fourScheduledRounds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                                       std::uint32_t& d, std::uint32_t& e, std::uint32_t& f,
                                                       std::uint32_t& g, std::uint32_t& h, std::uint32_t* ring,
                                                       const std::uint32_t* constants, std::uint32_t& bXorC) {
    scheduledRound<first>(a, b, c, d, e, f, g, h, ring, constants, bXorC);
    scheduledRound<first + 1>(h, a, b, c, d, e, f, g, ring, constants, bXorC);
    scheduledRound<first + 2>(g, h, a, b, c, d, e, f, ring, constants, bXorC);
    scheduledRound<first + 3>(f, g, h, a, b, c, d, e, ring, constants, bXorC);
}

void portableBlocks(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
    constexpr RoundForm kForm = RoundForm::kChained;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; count > 0; --count, blocks += RunningHash::kBlockSize) {
        // The message schedule's last sixteen words, W[t] at ring[t mod 16],
        // and, for the first sixteen rounds, K[t] + W[t].
        std::uint32_t ring[16];
        std::uint32_t wk[16];
        for (int t = 0; t < 16; ++t) {
            ring[t] = loadBigEndian32(blocks + 4 * t);
            wk[t] = kRoundConstants[t] + ring[t];
        }
        std::uint32_t bXorC = b ^ c;
        fourRounds<kForm>(a, b, c, d, e, f, g, h, wk, bXorC);
        fourRounds<kForm>(e, f, g, h, a, b, c, d, wk + 4, bXorC);
        fourRounds<kForm>(a, b, c, d, e, f, g, h, wk + 8, bXorC);
        fourRounds<kForm>(e, f, g, h, a, b, c, d, wk + 12, bXorC);
        // Each round from the sixteenth makes its own word.
#pragma GCC unroll 1
        for (int t = 16; t < 64; t += 16) {
            const std::uint32_t* constants = &kRoundConstants[t];
            fourScheduledRounds<0>(a, b, c, d, e, f, g, h, ring, constants, bXorC);
            fourScheduledRounds<4>(e, f, g, h, a, b, c, d, ring, constants, bXorC);
            fourScheduledRounds<8>(a, b, c, d, e, f, g, h, ring, constants, bXorC);
            fourScheduledRounds<12>(e, f, g, h, a, b, c, d, ring, constants, bXorC);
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
#if ZUNDEL_SHA256_X86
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
