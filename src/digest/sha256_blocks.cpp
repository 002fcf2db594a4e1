// SHA-256 as FIPS 180-4 defines it. Every downloaded and installed byte and
// every file of a checked tree goes through here, so hashing is on the hot
// path of a download and of the check of an installed tree. Two
// implementations of the compression function:
//   - portable: plain C++, for any processor;
//   - sha-extensions: the x86-64 SHA instructions (SHA256RNDS2, SHA256MSG1,
//     SHA256MSG2), several times faster than the portable code. Only its own
//     functions are compiled for those instructions, so the rest of the
//     program still runs on processors without them; it is used only when
//     CPUID reports them.
#include "digest/sha256_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define ZUNDEL_SHA256_X86_64 1
#endif

namespace zundel::sha256_internal {

namespace {

// H0..H7 before the first block: the first 32 bits of the fractional parts of
// the square roots of the first eight primes.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// K0..K63: the first 32 bits of the fractional parts of the cube roots of the
// first sixty-four primes. Aligned so that the SHA-extension path loads four at once.
alignas(16) constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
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

// The six logical functions of SHA-256, Ch and Maj in forms with one
// operation fewer than their definitions (the same values bit for bit).
std::uint32_t choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
std::uint32_t majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (z & (x | y)); }
std::uint32_t bigSigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
std::uint32_t bigSigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
std::uint32_t smallSigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
std::uint32_t smallSigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

// One round. Rather than shifting the eight working variables along, the
// caller names them in rotated order each round; only d (which becomes e)
// and h (which becomes a) take new values.
inline void oneRound(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                     std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t roundConstantPlusWord) {
    const std::uint32_t t1 = h + bigSigma1(e) + choose(e, f, g) + roundConstantPlusWord;
    d += t1;
    h = t1 + bigSigma0(a) + majority(a, b, c);
}

void portableBlocks(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
    for (; count > 0; --count, blocks += RunningHash::kBlockSize) {
        // The message schedule, sixteen words at a time: w[i] holds W[t] for
        // the t of this group of sixteen with t mod 16 = i.
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = loadBigEndian32(blocks + 4 * i);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; t += 16) {
            if (t > 0) {
                // W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16].
                for (int i = 0; i < 16; ++i) {
                    w[i] += smallSigma1(w[(i + 14) % 16]) + w[(i + 9) % 16] + smallSigma0(w[(i + 1) % 16]);
                }
            }
            for (int i = 0; i < 16; i += 8) {
                oneRound(a, b, c, d, e, f, g, h, kRoundConstants[t + i] + w[i]);
                oneRound(h, a, b, c, d, e, f, g, kRoundConstants[t + i + 1] + w[i + 1]);
                oneRound(g, h, a, b, c, d, e, f, kRoundConstants[t + i + 2] + w[i + 2]);
                oneRound(f, g, h, a, b, c, d, e, kRoundConstants[t + i + 3] + w[i + 3]);
                oneRound(e, f, g, h, a, b, c, d, kRoundConstants[t + i + 4] + w[i + 4]);
                oneRound(d, e, f, g, h, a, b, c, kRoundConstants[t + i + 5] + w[i + 5]);
                oneRound(c, d, e, f, g, h, a, b, kRoundConstants[t + i + 6] + w[i + 6]);
                oneRound(b, c, d, e, f, g, h, a, kRoundConstants[t + i + 7] + w[i + 7]);
            }
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

// --- SHA extensions ----------------------------------------------------------------

#if ZUNDEL_SHA256_X86_64

// What CPUID must report for shaExtensionBlocks: SHA (leaf 7, EBX bit 29) and
// the SSE4.1 (leaf 1, ECX bit 19) and SSSE3 (ECX bit 9) instructions it uses
// to arrange the words. The SHA instructions work on the XMM registers only,
// which every x86-64 system saves, so no question to the system is needed.
bool processorHasShaExtensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool sse41 = (ecx >> 19) & 1;
    const bool ssse3 = (ecx >> 9) & 1;
    // Fails when the processor has no leaf 7.
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool sha = (ebx >> 29) & 1;
    return sha && sse41 && ssse3;
}

// The instructions keep the eight working variables in two registers, in the
// order SHA256RNDS2 wants them (highest lane first): {A, B, E, F} and
// {C, D, G, H}. Four rounds, given W[t..t+3] of a group of four.
__attribute__((target("sha,sse4.1,ssse3"))) inline void fourRounds(__m128i& abef, __m128i& cdgh, __m128i words,
                                                                   int group) {
    __m128i wk = _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
    // Two rounds on W+K in the low two lanes: the result is the new {A, B, E,
    // F}; the old one is the new {C, D, G, H}.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    // The next two rounds on the high two lanes, the registers' roles swapped back.
    wk = _mm_shuffle_epi32(wk, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
}

// W[t..t+3] from the four groups before it: a = W[t-16..t-13], b = W[t-12..t-9],
// c = W[t-8..t-5], d = W[t-4..t-1].
__attribute__((target("sha,sse4.1,ssse3"))) inline __m128i nextWords(__m128i a, __m128i b, __m128i c, __m128i d) {
    // W[t-16] + sigma0(W[t-15]) for the four, plus W[t-7..t-4].
    const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(a, b), _mm_alignr_epi8(d, c, 4));
    // Plus sigma1(W[t-2]), including the words this group itself produces.
    return _mm_sha256msg2_epu32(partial, d);
}

__attribute__((target("sha,sse4.1,ssse3"))) void shaExtensionBlocks(std::uint32_t* state, const unsigned char* blocks,
                                                                    std::size_t count) {
    // The message is big-endian; the lanes are little-endian words.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    // From {A, B, C, D}, {E, F, G, H} (lowest lane first) to the registers' order.
    const __m128i badc = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);

    for (; count > 0; --count, blocks += RunningHash::kBlockSize) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        const auto* block = reinterpret_cast<const __m128i*>(blocks);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(block + 0), byteSwap);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(block + 1), byteSwap);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(block + 2), byteSwap);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(block + 3), byteSwap);
        fourRounds(abef, cdgh, w0, 0);
        fourRounds(abef, cdgh, w1, 1);
        fourRounds(abef, cdgh, w2, 2);
        fourRounds(abef, cdgh, w3, 3);
        // The schedule's words sixteen at a time, each register taking the
        // place of the group sixteen words before it.
        for (int group = 4; group < 16; group += 4) {
            w0 = nextWords(w0, w1, w2, w3);
            fourRounds(abef, cdgh, w0, group);
            w1 = nextWords(w1, w2, w3, w0);
            fourRounds(abef, cdgh, w1, group + 1);
            w2 = nextWords(w2, w3, w0, w1);
            fourRounds(abef, cdgh, w2, group + 2);
            w3 = nextWords(w3, w0, w1, w2);
            fourRounds(abef, cdgh, w3, group + 3);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // Back to {A, B, C, D}, {E, F, G, H}.
    const __m128i abef2 = _mm_shuffle_epi32(abef, 0x1B);  // lanes F E B A become A B E F
    const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);   // lanes H G D C become G H C D
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abef2, ghcd, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(ghcd, abef2, 8));
}

#endif  // ZUNDEL_SHA256_X86_64

}  // namespace

std::span<const Implementation> implementations() {
    // Built on the first call; a function-local static is initialised exactly
    // once, even when several threads arrive together.
    static const Implementation table[] = {
        {"portable", portableBlocks, true},
#if ZUNDEL_SHA256_X86_64
        {"sha-extensions", shaExtensionBlocks, processorHasShaExtensions()},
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

}  // namespace zundel::sha256_internal
