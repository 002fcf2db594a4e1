// SHA-256 on the x86-64 SHA instructions (SHA256RNDS2, SHA256MSG1,
// SHA256MSG2), several times faster than the portable code. Only these
// functions are compiled for those instructions, so the rest of the program
// still runs on processors without them.
#include "digest/sha256_x86.h"

#if ZUNDEL_SHA256_X86

#include <immintrin.h>

#include <utility>

#include "digest/sha256_rounds.h"

namespace zundel::sha256Internal {

namespace {

constexpr std::size_t kBlockSize = 64;

#define ZUNDEL_SHA __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds of group g (rounds 4g..4g+3), with the message schedule's work
// for the groups after it, m[j mod 4] holding group j's words W[4j..4j+3] as
// they take shape. For a group j of 4 and more,
//   W[j] = MSG2(MSG1(W[j-4], W[j-3]) + (W[4j-7..4j-4]), W[j-1]),
// where MSG1 adds sigma0 and MSG2 sigma1, and W[4j-7..4j-4] are W[j-1] and
// W[j-2] shifted by a word. Each of the three steps runs as soon as what it
// takes is there: the MSG1 three groups ahead, the sum two groups ahead, the
// MSG2 for the next group; so no step waits on the one before it while the
// rounds, the longest chain, run. The instructions keep the eight working
// variables in two registers, in the order SHA256RNDS2 wants them (highest
// lane first): {A, B, E, F} and {C, D, G, H}.
template <int g>
ZUNDEL_SHA inline void fourShaRounds(__m128i& abef, __m128i& cdgh, __m128i (&m)[4]) {
    __m128i wk = _mm_add_epi32(m[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * g])));
    if constexpr (g >= 3 && g < 15) m[(g + 1) % 4] = _mm_sha256msg2_epu32(m[(g + 1) % 4], m[g % 4]);
    // Two rounds on W+K in the low two lanes: the result is the new {A, B, E,
    // F}; the old one is the new {C, D, G, H}.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    // The next two rounds on the high two lanes, the registers' roles swapped back.
    wk = _mm_shuffle_epi32(wk, 0x0E);
    if constexpr (g >= 2 && g < 14) {
        m[(g + 2) % 4] = _mm_add_epi32(m[(g + 2) % 4], _mm_alignr_epi8(m[(g + 1) % 4], m[g % 4], 4));
    }
    if constexpr (g >= 1 && g < 13) m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], m[g % 4]);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
}

template <int... g>
ZUNDEL_SHA inline void sixtyFourRounds(__m128i& abef, __m128i& cdgh, __m128i (&m)[4],
                                       std::integer_sequence<int, g...>) {
    (fourShaRounds<g>(abef, cdgh, m), ...);
}

}  // namespace

ZUNDEL_SHA void shaExtensionBlocks(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
    // The message is big-endian; the lanes are little-endian words.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    // From {A, B, C, D}, {E, F, G, H} (lowest lane first) to the registers' order.
    const __m128i badc = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);

    for (; count > 0; --count, blocks += kBlockSize) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        const auto* block = reinterpret_cast<const __m128i*>(blocks);
        __m128i m[4];
        for (int i = 0; i < 4; ++i) m[i] = _mm_shuffle_epi8(_mm_loadu_si128(block + i), byteSwap);
        sixtyFourRounds(abef, cdgh, m, std::make_integer_sequence<int, 16>());
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // Back to {A, B, C, D}, {E, F, G, H}.
    const __m128i abef2 = _mm_shuffle_epi32(abef, 0x1B);  // lanes F E B A become A B E F
    const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);   // lanes H G D C become G H C D
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abef2, ghcd, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(ghcd, abef2, 8));
}

}  // namespace zundel::sha256Internal

#endif  // ZUNDEL_SHA256_X86
