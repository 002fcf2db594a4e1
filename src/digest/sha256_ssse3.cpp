// SHA-256 on SSSE3 (digest/sha256_vector.h says what the vector code
// shares): one block's schedule in XMM registers; the rounds with two-operand
// rotates.
#include "digest/sha256_x86.h"

#if ZUNDEL_SHA256_X86

#include <immintrin.h>

#include "digest/sha256_rounds.h"
#include "digest/sha256_vector.h"

namespace zundel::sha256Internal {

namespace {

#define ZUNDEL_SSSE3 __attribute__((target("ssse3")))

// Four rounds (as fourRounds<RoundForm::kChained>) from wk, while W[t..t+3]
// of a later group replace x0, given x0 = W[t-16..t-13], x1 = W[t-12..t-9],
// x2 = W[t-8..t-5], x3 = W[t-4..t-1], and go to `next` with their round
// constants added. Written out two rounds at a time, the schedule's
// instructions spread evenly among the rounds' (one in about three), so that
// the processor takes in the two kinds of work side by side; left to itself,
// the compiler gathers them in a few places. The schedule, step by step:
//   x0 += W[t-7..t-4]                       (x3 and x2 shifted by a word)
//   x0 += sigma0(W[t-15..t-12])             (x1 and x0 shifted by a word)
//   x0 += sigma1(W[t-2], W[t-1]) in lanes 0 and 1, computed on {w, w, w', w'}
//         (a 64-bit shift of a doubled word is a 32-bit rotate)
//   x0 += sigma1 of the two words just made, in lanes 2 and 3
//   (each sigma1 result moved to its lanes by PSHUFD and a byte shift)
//   next = x0 + K[t..t+3]
// The eight working variables are named as at the first of the four rounds;
// a ^ b moves between two registers, p (bXorC, before and after) and q.
ZUNDEL_SSSE3 inline void fourRoundsScheduling(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                              std::uint32_t& e, std::uint32_t& f, std::uint32_t& g, std::uint32_t& h,
                                              const std::uint32_t* wk, std::uint32_t& bXorC, __m128i& x0, __m128i x1,
                                              __m128i x2, __m128i x3, std::uint32_t* next, const std::uint32_t* constants) {
    std::uint32_t q, t0, t1, t2;
    __m128i v4, v5, v6, v7;
    // Rounds t and t+1, x0 += W[t-7..t-4] + sigma0(W[t-15..t-12]).
    __asm__(
            "movl %[E], %[t0]\n\t"
            "rorl $14, %[t0]\n\t"
            "movl %[A], %[t1]\n\t"
            "movl %[F], %[t2]\n\t"
            "movdqa %[x1], %[v4]\n\t"
            "rorl $9, %[t1]\n\t"
            "xorl %[E], %[t0]\n\t"
            "xorl %[G], %[t2]\n\t"
            "palignr $4, %[x0], %[v4]\n\t"
            "rorl $5, %[t0]\n\t"
            "xorl %[A], %[t1]\n\t"
            "andl %[E], %[t2]\n\t"
            "movdqa %[x3], %[v7]\n\t"
            "xorl %[E], %[t0]\n\t"
            "addl %[wk0], %[H]\n\t"
            "movl %[A], %[q]\n\t"
            "palignr $4, %[x2], %[v7]\n\t"
            "xorl %[G], %[t2]\n\t"
            "rorl $11, %[t1]\n\t"
            "xorl %[B], %[q]\n\t"
            "movdqa %[v4], %[v5]\n\t"
            "addl %[t2], %[H]\n\t"
            "rorl $6, %[t0]\n\t"
            "andl %[q], %[p]\n\t"
            "movdqa %[v4], %[v6]\n\t"
            "xorl %[A], %[t1]\n\t"
            "addl %[t0], %[H]\n\t"
            "xorl %[B], %[p]\n\t"
            "psrld $3, %[v4]\n\t"
            "rorl $2, %[t1]\n\t"
            "addl %[H], %[D]\n\t"
            "addl %[p], %[H]\n\t"
            "paddd %[v7], %[x0]\n\t"
            "addl %[t1], %[H]\n\t"
            "movl %[D], %[t0]\n\t"
            "rorl $14, %[t0]\n\t"
            "psrld $7, %[v6]\n\t"
            "movl %[H], %[t1]\n\t"
            "movl %[E], %[t2]\n\t"
            "rorl $9, %[t1]\n\t"
            "pslld $14, %[v5]\n\t"
            "xorl %[D], %[t0]\n\t"
            "xorl %[F], %[t2]\n\t"
            "rorl $5, %[t0]\n\t"
            "pxor %[v6], %[v4]\n\t"
            "xorl %[H], %[t1]\n\t"
            "andl %[D], %[t2]\n\t"
            "xorl %[D], %[t0]\n\t"
            "psrld $11, %[v6]\n\t"
            "addl %[wk1], %[G]\n\t"
            "movl %[H], %[p]\n\t"
            "xorl %[F], %[t2]\n\t"
            "pxor %[v5], %[v4]\n\t"
            "rorl $11, %[t1]\n\t"
            "xorl %[A], %[p]\n\t"
            "addl %[t2], %[G]\n\t"
            "pslld $11, %[v5]\n\t"
            "rorl $6, %[t0]\n\t"
            "andl %[p], %[q]\n\t"
            "xorl %[H], %[t1]\n\t"
            "pxor %[v6], %[v4]\n\t"
            "addl %[t0], %[G]\n\t"
            "xorl %[A], %[q]\n\t"
            "rorl $2, %[t1]\n\t"
            "pxor %[v5], %[v4]\n\t"
            "addl %[G], %[C]\n\t"
            "addl %[q], %[G]\n\t"
            "addl %[t1], %[G]\n\t"
            "paddd %[v4], %[x0]"
            : [C] "+r"(c), [D] "+r"(d), [G] "+r"(g), [H] "+r"(h), [p] "+r"(bXorC), [q] "=&r"(q), [t0] "=&r"(t0),
              [t1] "=&r"(t1), [t2] "=&r"(t2), [x0] "+x"(x0), [v4] "=&x"(v4), [v5] "=&x"(v5), [v6] "=&x"(v6),
              [v7] "=&x"(v7)
            : [A] "r"(a), [B] "r"(b), [E] "r"(e), [F] "r"(f), [x1] "x"(x1), [x2] "x"(x2), [x3] "x"(x3),
              [wk0] "m"(wk[0]), [wk1] "m"(wk[1])
            : "cc");
    // Rounds t+2 and t+3, x0 += sigma1 of W[t-2], W[t-1] (lanes 0 and 1) and
    // of the two words just made (lanes 2 and 3), each computed on {w, w, w',
    // w'}: a 64-bit shift of a doubled word is a 32-bit rotate.
    __asm__(
            "movl %[C], %[t0]\n\t"
            "rorl $14, %[t0]\n\t"
            "movl %[G], %[t1]\n\t"
            "pshufd $0xfa, %[x3], %[v7]\n\t"
            "movl %[D], %[t2]\n\t"
            "rorl $9, %[t1]\n\t"
            "xorl %[C], %[t0]\n\t"
            "movdqa %[v7], %[v6]\n\t"
            "xorl %[E], %[t2]\n\t"
            "rorl $5, %[t0]\n\t"
            "psrld $10, %[v7]\n\t"
            "xorl %[G], %[t1]\n\t"
            "andl %[C], %[t2]\n\t"
            "xorl %[C], %[t0]\n\t"
            "psrlq $17, %[v6]\n\t"
            "addl %[wk2], %[F]\n\t"
            "movl %[G], %[q]\n\t"
            "pxor %[v6], %[v7]\n\t"
            "xorl %[E], %[t2]\n\t"
            "rorl $11, %[t1]\n\t"
            "xorl %[H], %[q]\n\t"
            "psrlq $2, %[v6]\n\t"
            "addl %[t2], %[F]\n\t"
            "rorl $6, %[t0]\n\t"
            "andl %[q], %[p]\n\t"
            "pxor %[v6], %[v7]\n\t"
            "xorl %[G], %[t1]\n\t"
            "addl %[t0], %[F]\n\t"
            "pshufd $0x80, %[v7], %[v7]\n\t"
            "xorl %[H], %[p]\n\t"
            "rorl $2, %[t1]\n\t"
            "addl %[F], %[B]\n\t"
            "psrldq $8, %[v7]\n\t"
            "addl %[p], %[F]\n\t"
            "addl %[t1], %[F]\n\t"
            "paddd %[v7], %[x0]\n\t"
            "movl %[B], %[t0]\n\t"
            "rorl $14, %[t0]\n\t"
            "movl %[F], %[t1]\n\t"
            "pshufd $0x50, %[x0], %[v7]\n\t"
            "movl %[C], %[t2]\n\t"
            "rorl $9, %[t1]\n\t"
            "xorl %[B], %[t0]\n\t"
            "movdqa %[v7], %[v6]\n\t"
            "xorl %[D], %[t2]\n\t"
            "rorl $5, %[t0]\n\t"
            "psrld $10, %[v7]\n\t"
            "xorl %[F], %[t1]\n\t"
            "andl %[B], %[t2]\n\t"
            "xorl %[B], %[t0]\n\t"
            "psrlq $17, %[v6]\n\t"
            "addl %[wk3], %[E]\n\t"
            "movl %[F], %[p]\n\t"
            "pxor %[v6], %[v7]\n\t"
            "xorl %[D], %[t2]\n\t"
            "rorl $11, %[t1]\n\t"
            "xorl %[G], %[p]\n\t"
            "psrlq $2, %[v6]\n\t"
            "addl %[t2], %[E]\n\t"
            "rorl $6, %[t0]\n\t"
            "andl %[p], %[q]\n\t"
            "pxor %[v6], %[v7]\n\t"
            "xorl %[F], %[t1]\n\t"
            "addl %[t0], %[E]\n\t"
            "pshufd $0x08, %[v7], %[v7]\n\t"
            "xorl %[G], %[q]\n\t"
            "rorl $2, %[t1]\n\t"
            "addl %[E], %[A]\n\t"
            "pslldq $8, %[v7]\n\t"
            "addl %[q], %[E]\n\t"
            "addl %[t1], %[E]\n\t"
            "paddd %[v7], %[x0]"
            : [A] "+r"(a), [B] "+r"(b), [E] "+r"(e), [F] "+r"(f), [p] "+r"(bXorC), [q] "=&r"(q), [t0] "=&r"(t0),
              [t1] "=&r"(t1), [t2] "=&r"(t2), [x0] "+x"(x0), [v6] "=&x"(v6), [v7] "=&x"(v7)
            : [C] "r"(c), [D] "r"(d), [G] "r"(g), [H] "r"(h), [x3] "x"(x3), [wk2] "m"(wk[2]),
              [wk3] "m"(wk[3])
            : "cc");
    _mm_store_si128(reinterpret_cast<__m128i*>(next),
                    _mm_add_epi32(x0, _mm_load_si128(reinterpret_cast<const __m128i*>(constants))));
}

// K[t] + W[t] for the four words of `group`, stored at wk[4 * group].
ZUNDEL_SSSE3 inline void put(std::uint32_t* wk, int group, __m128i words) {
    const __m128i constants = _mm_load_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group]));
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + 4 * group), _mm_add_epi32(words, constants));
}

}  // namespace

ZUNDEL_SSSE3 void ssse3Blocks(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
    constexpr RoundForm kForm = RoundForm::kChained;
    const __m128i byteSwap = _mm_load_si128(reinterpret_cast<const __m128i*>(kByteSwap));
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; count > 0; --count, blocks += kBlockSize) {
        // K[t] + W[t] for the block's 64 rounds.
        alignas(16) std::uint32_t wk[64];
        const auto* in = reinterpret_cast<const __m128i*>(blocks);
        __m128i x0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), byteSwap);
        __m128i x1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byteSwap);
        __m128i x2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byteSwap);
        __m128i x3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byteSwap);
        std::uint32_t bXorC = b ^ c;
        blockRounds<kForm, 4, put, fourRoundsScheduling>(state, wk, a, b, c, d, e, f, g, h, bXorC, x0, x1, x2, x3);
    }
}

}  // namespace zundel::sha256Internal

#endif  // ZUNDEL_SHA256_X86
