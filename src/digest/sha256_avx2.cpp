// SHA-256 on AVX2 with BMI1 and BMI2 (digest/sha256_vector.h says what the
// vector code shares): two consecutive blocks' schedules side by side in YMM
// registers (the first block in the low 128 bits), so that the second block's
// rounds find theirs ready; the rounds with RORX and ANDN.
#include "digest/sha256_x86.h"

#if ZUNDEL_SHA256_X86

#include <immintrin.h>

#include "digest/sha256_rounds.h"
#include "digest/sha256_vector.h"

namespace zundel::sha256Internal {

namespace {

#define ZUNDEL_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// As the XMM fourRoundsScheduling (sha256_ssse3.cpp), with RORX and ANDN in
// the rounds: the schedule in each 128-bit half for its own block, the first
// block's rounds, both blocks' words (stored eight words a group, the first
// block's four first).
ZUNDEL_AVX2 inline void fourRoundsScheduling(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                             std::uint32_t& e, std::uint32_t& f, std::uint32_t& g, std::uint32_t& h,
                                             const std::uint32_t* wk, std::uint32_t& bXorC, __m256i& x0, __m256i x1,
                                             __m256i x2, __m256i x3, std::uint32_t* next, const std::uint32_t* constants) {
    std::uint32_t q, t0, t1, t2;
    __m256i v4, v5, v6, v7;
    // Rounds t and t+1, x0 += W[t-7..t-4] + sigma0(W[t-15..t-12]).
    __asm__(
            "addl %[wk0], %[H]\n\t"
            "movl %[F], %[t2]\n\t"
            "andl %[E], %[t2]\n\t"
            "rorxl $25, %[E], %[t0]\n\t"
            "vpalignr $4, %[x0], %[x1], %[v4]\n\t"
            "rorxl $11, %[E], %[t1]\n\t"
            "leal (%q[H], %q[t2]), %[H]\n\t"
            "andnl %[G], %[E], %[t2]\n\t"
            "xorl %[t1], %[t0]\n\t"
            "vpalignr $4, %[x2], %[x3], %[v7]\n\t"
            "rorxl $6, %[E], %[t1]\n\t"
            "leal (%q[H], %q[t2]), %[H]\n\t"
            "xorl %[t1], %[t0]\n\t"
            "movl %[A], %[q]\n\t"
            "vpsrld $7, %[v4], %[v6]\n\t"
            "rorxl $22, %[A], %[t2]\n\t"
            "leal (%q[H], %q[t0]), %[H]\n\t"
            "xorl %[B], %[q]\n\t"
            "vpaddd %[v7], %[x0], %[x0]\n\t"
            "rorxl $13, %[A], %[t1]\n\t"
            "rorxl $2, %[A], %[t0]\n\t"
            "leal (%q[D], %q[H]), %[D]\n\t"
            "andl %[q], %[p]\n\t"
            "vpsrld $3, %[v4], %[v7]\n\t"
            "xorl %[t2], %[t1]\n\t"
            "xorl %[B], %[p]\n\t"
            "xorl %[t0], %[t1]\n\t"
            "leal (%q[H], %q[p]), %[H]\n\t"
            "vpslld $14, %[v4], %[v5]\n\t"
            "leal (%q[H], %q[t1]), %[H]\n\t"
            "addl %[wk1], %[G]\n\t"
            "movl %[E], %[t2]\n\t"
            "vpxor %[v6], %[v7], %[v7]\n\t"
            "andl %[D], %[t2]\n\t"
            "rorxl $25, %[D], %[t0]\n\t"
            "rorxl $11, %[D], %[t1]\n\t"
            "leal (%q[G], %q[t2]), %[G]\n\t"
            "vpsrld $11, %[v6], %[v6]\n\t"
            "andnl %[F], %[D], %[t2]\n\t"
            "xorl %[t1], %[t0]\n\t"
            "rorxl $6, %[D], %[t1]\n\t"
            "leal (%q[G], %q[t2]), %[G]\n\t"
            "vpxor %[v5], %[v7], %[v7]\n\t"
            "xorl %[t1], %[t0]\n\t"
            "movl %[H], %[p]\n\t"
            "rorxl $22, %[H], %[t2]\n\t"
            "vpslld $11, %[v5], %[v5]\n\t"
            "leal (%q[G], %q[t0]), %[G]\n\t"
            "xorl %[A], %[p]\n\t"
            "rorxl $13, %[H], %[t1]\n\t"
            "rorxl $2, %[H], %[t0]\n\t"
            "vpxor %[v6], %[v7], %[v7]\n\t"
            "leal (%q[C], %q[G]), %[C]\n\t"
            "andl %[p], %[q]\n\t"
            "xorl %[t2], %[t1]\n\t"
            "xorl %[A], %[q]\n\t"
            "vpxor %[v5], %[v7], %[v7]\n\t"
            "xorl %[t0], %[t1]\n\t"
            "leal (%q[G], %q[q]), %[G]\n\t"
            "leal (%q[G], %q[t1]), %[G]\n\t"
            "vpaddd %[v7], %[x0], %[x0]"
            : [C] "+r"(c), [D] "+r"(d), [G] "+r"(g), [H] "+r"(h), [p] "+r"(bXorC), [q] "=&r"(q), [t0] "=&r"(t0),
              [t1] "=&r"(t1), [t2] "=&r"(t2), [x0] "+x"(x0), [v4] "=&x"(v4), [v5] "=&x"(v5), [v6] "=&x"(v6),
              [v7] "=&x"(v7)
            : [A] "r"(a), [B] "r"(b), [E] "r"(e), [F] "r"(f), [x1] "x"(x1), [x2] "x"(x2), [x3] "x"(x3),
              [wk0] "m"(wk[0]), [wk1] "m"(wk[1])
            : "cc");
    // Rounds t+2 and t+3, x0 += sigma1 of W[t-2], W[t-1] and of the two words
    // just made.
    __asm__(
            "addl %[wk2], %[F]\n\t"
            "movl %[D], %[t2]\n\t"
            "andl %[C], %[t2]\n\t"
            "vpshufd $0xfa, %[x3], %[v7]\n\t"
            "rorxl $25, %[C], %[t0]\n\t"
            "rorxl $11, %[C], %[t1]\n\t"
            "leal (%q[F], %q[t2]), %[F]\n\t"
            "vpsrld $10, %[v7], %[v6]\n\t"
            "andnl %[E], %[C], %[t2]\n\t"
            "xorl %[t1], %[t0]\n\t"
            "vpsrlq $17, %[v7], %[v7]\n\t"
            "rorxl $6, %[C], %[t1]\n\t"
            "leal (%q[F], %q[t2]), %[F]\n\t"
            "xorl %[t1], %[t0]\n\t"
            "vpxor %[v7], %[v6], %[v6]\n\t"
            "movl %[G], %[q]\n\t"
            "rorxl $22, %[G], %[t2]\n\t"
            "leal (%q[F], %q[t0]), %[F]\n\t"
            "vpsrlq $2, %[v7], %[v7]\n\t"
            "xorl %[H], %[q]\n\t"
            "rorxl $13, %[G], %[t1]\n\t"
            "vpxor %[v7], %[v6], %[v6]\n\t"
            "rorxl $2, %[G], %[t0]\n\t"
            "leal (%q[B], %q[F]), %[B]\n\t"
            "andl %[q], %[p]\n\t"
            "vpshufd $0x80, %[v6], %[v6]\n\t"
            "xorl %[t2], %[t1]\n\t"
            "xorl %[H], %[p]\n\t"
            "xorl %[t0], %[t1]\n\t"
            "vpsrldq $8, %[v6], %[v6]\n\t"
            "leal (%q[F], %q[p]), %[F]\n\t"
            "leal (%q[F], %q[t1]), %[F]\n\t"
            "vpaddd %[v6], %[x0], %[x0]\n\t"
            "addl %[wk3], %[E]\n\t"
            "movl %[C], %[t2]\n\t"
            "andl %[B], %[t2]\n\t"
            "vpshufd $0x50, %[x0], %[v7]\n\t"
            "rorxl $25, %[B], %[t0]\n\t"
            "rorxl $11, %[B], %[t1]\n\t"
            "leal (%q[E], %q[t2]), %[E]\n\t"
            "vpsrld $10, %[v7], %[v6]\n\t"
            "andnl %[D], %[B], %[t2]\n\t"
            "xorl %[t1], %[t0]\n\t"
            "vpsrlq $17, %[v7], %[v7]\n\t"
            "rorxl $6, %[B], %[t1]\n\t"
            "leal (%q[E], %q[t2]), %[E]\n\t"
            "xorl %[t1], %[t0]\n\t"
            "vpxor %[v7], %[v6], %[v6]\n\t"
            "movl %[F], %[p]\n\t"
            "rorxl $22, %[F], %[t2]\n\t"
            "leal (%q[E], %q[t0]), %[E]\n\t"
            "vpsrlq $2, %[v7], %[v7]\n\t"
            "xorl %[G], %[p]\n\t"
            "rorxl $13, %[F], %[t1]\n\t"
            "vpxor %[v7], %[v6], %[v6]\n\t"
            "rorxl $2, %[F], %[t0]\n\t"
            "leal (%q[A], %q[E]), %[A]\n\t"
            "andl %[p], %[q]\n\t"
            "vpshufd $0x08, %[v6], %[v6]\n\t"
            "xorl %[t2], %[t1]\n\t"
            "xorl %[G], %[q]\n\t"
            "xorl %[t0], %[t1]\n\t"
            "vpslldq $8, %[v6], %[v6]\n\t"
            "leal (%q[E], %q[q]), %[E]\n\t"
            "leal (%q[E], %q[t1]), %[E]\n\t"
            "vpaddd %[v6], %[x0], %[x0]"
            : [A] "+r"(a), [B] "+r"(b), [E] "+r"(e), [F] "+r"(f), [p] "+r"(bXorC), [q] "=&r"(q), [t0] "=&r"(t0),
              [t1] "=&r"(t1), [t2] "=&r"(t2), [x0] "+x"(x0), [v6] "=&x"(v6), [v7] "=&x"(v7)
            : [C] "r"(c), [D] "r"(d), [G] "r"(g), [H] "r"(h), [x3] "x"(x3), [wk2] "m"(wk[2]),
              [wk3] "m"(wk[3])
            : "cc");
    const __m256i k = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(constants)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(next), _mm256_add_epi32(x0, k));
}

// K[t] + W[t] for the four words of `group` of both blocks, stored at
// wk[8 * group]. Unaligned: Windows' compilers do not promise a 32-byte
// aligned stack.
ZUNDEL_AVX2 inline void put(std::uint32_t* wk, int group, __m256i words) {
    const __m256i constants =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(wk + 8 * group), _mm256_add_epi32(words, constants));
}

// Words 4 * quarter .. 4 * quarter + 3 of `first` and of `second` (the same
// block again when there is no second), byte-swapped, side by side.
ZUNDEL_AVX2 inline __m256i loadPair(const unsigned char* first, const unsigned char* second, int quarter,
                                    __m256i byteSwap) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first) + quarter);
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second) + quarter);
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), byteSwap);
}

}  // namespace

ZUNDEL_AVX2 void avx2Blocks(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
    const __m256i byteSwap = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kByteSwap)));
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    constexpr RoundForm kForm = RoundForm::kSideBySide;
    while (count > 0) {
        const unsigned char* second = count > 1 ? blocks + kBlockSize : blocks;
        // K[t] + W[t] of both blocks, group by group: the first block's four
        // words of group g at wk[8g], the second's at wk[8g + 4].
        alignas(16) std::uint32_t wk[128];
        __m256i x0 = loadPair(blocks, second, 0, byteSwap);
        __m256i x1 = loadPair(blocks, second, 1, byteSwap);
        __m256i x2 = loadPair(blocks, second, 2, byteSwap);
        __m256i x3 = loadPair(blocks, second, 3, byteSwap);
        // The first block's rounds while both schedules are computed.
        std::uint32_t bXorC = b ^ c;
        blockRounds<kForm, 8, put, fourRoundsScheduling>(state, wk, a, b, c, d, e, f, g, h, bXorC, x0, x1, x2, x3);
        if (count == 1) break;
        // The second block's rounds, its schedule ready.
        bXorC = b ^ c;
#pragma GCC unroll 1
        for (int group = 0; group < 16; group += 4) {
            fourRounds<kForm>(a, b, c, d, e, f, g, h, wk + 8 * group + 4, bXorC);
            fourRounds<kForm>(e, f, g, h, a, b, c, d, wk + 8 * group + 12, bXorC);
            fourRounds<kForm>(a, b, c, d, e, f, g, h, wk + 8 * group + 20, bXorC);
            fourRounds<kForm>(e, f, g, h, a, b, c, d, wk + 8 * group + 28, bXorC);
        }
        addIntoState(state, a, b, c, d, e, f, g, h);
        count -= 2;
        blocks += 2 * kBlockSize;
    }
}

}  // namespace zundel::sha256Internal

#endif  // ZUNDEL_SHA256_X86
