// SHA-256 on the x86-64 SHA instructions (SHA256RNDS2, SHA256MSG1,
// SHA256MSG2), several times faster than the portable code. Only these
// functions are compiled for those instructions, so the rest of the program
// still runs on processors without them.
#include "digest/sha256_x86.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "digest/sha256_rounds.h"

namespace zundel::sha256_internal {

namespace {

constexpr std::size_t kBlockSize = 64;

// The instructions keep the eight working variables in two registers, in the
// order SHA256RNDS2 wants them (highest lane first): {A, B, E, F} and
// {C, D, G, H}. Four rounds, given W[t..t+3] of a group of four.
__attribute__((target("sha,sse4.1,ssse3"))) inline void fourShaRounds(__m128i& abef, __m128i& cdgh, __m128i words,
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

}  // namespace

__attribute__((target("sha,sse4.1,ssse3"))) void shaExtensionBlocks(std::uint32_t* state, const unsigned char* blocks,
                                                                    std::size_t count) {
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
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(block + 0), byteSwap);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(block + 1), byteSwap);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(block + 2), byteSwap);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(block + 3), byteSwap);
        fourShaRounds(abef, cdgh, w0, 0);
        fourShaRounds(abef, cdgh, w1, 1);
        fourShaRounds(abef, cdgh, w2, 2);
        fourShaRounds(abef, cdgh, w3, 3);
        // The schedule's words sixteen at a time, each register taking the
        // place of the group sixteen words before it.
        for (int group = 4; group < 16; group += 4) {
            w0 = nextWords(w0, w1, w2, w3);
            fourShaRounds(abef, cdgh, w0, group);
            w1 = nextWords(w1, w2, w3, w0);
            fourShaRounds(abef, cdgh, w1, group + 1);
            w2 = nextWords(w2, w3, w0, w1);
            fourShaRounds(abef, cdgh, w2, group + 2);
            w3 = nextWords(w3, w0, w1, w2);
            fourShaRounds(abef, cdgh, w3, group + 3);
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

}  // namespace zundel::sha256_internal

#endif  // defined(__x86_64__)
