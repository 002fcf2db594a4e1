// What the two vector implementations of SHA-256's compression function
// (sha256_ssse3.cpp, sha256_avx2.cpp) share. Neither keeps the rounds in
// vectors: they stay in general registers, one after the other as the
// algorithm demands; what the vectors take on is the message schedule, four
// words at a time (the recurrence reaches back two words, so each group of
// four comes in two halves), run ahead of the rounds and handed to them with
// the round constants added, through memory. The processor overlaps the two,
// as they do not depend on each other.
// The rounds that schedule are written out in assembly with the schedule's
// instructions among them; the others are those of digest/sha256_rounds.h.
// The compiler chooses every register and saves whatever the system's calling
// convention asks to keep (XMM6 to XMM15 on Windows). Internal to this module;
// x86-64 only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "digest/sha256_rounds.h"

#if !defined(__OPTIMIZE__)
#error "the vector code needs an optimised build (src/digest/CMakeLists.txt asks for one)"
#endif

namespace zundel::sha256Internal {

inline constexpr std::size_t kBlockSize = 64;

// PSHUFB mask: the message's big-endian words into little-endian lanes.
alignas(16) inline constexpr unsigned char kByteSwap[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

// A block's 64 rounds while its message schedule is computed alongside:
// `put(wk, group, words)` stores K + W of the first four groups (x0..x3, the
// words W[0..15]) at wk[stride * group], and `scheduling`, the
// implementation's fourRoundsScheduling, runs four rounds while it computes
// a later group from x0..x3 and stores it ahead. Then the working variables
// are added into the state. `bXorC` is b ^ c (oneRound carries it). Always
// inlined, so compiled for the instructions of the implementation that calls
// it.
template <RoundForm form, int stride, auto put, auto scheduling, typename Vector>
[[gnu::always_inline]] inline void blockRounds(std::uint32_t* state, std::uint32_t* wk, std::uint32_t& a,
                                               std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                                               std::uint32_t& f, std::uint32_t& g, std::uint32_t& h,
                                               std::uint32_t& bXorC, Vector& x0, Vector& x1, Vector& x2, Vector& x3) {
    put(wk, 0, x0);
    put(wk, 1, x1);
    put(wk, 2, x2);
    put(wk, 3, x3);
    // Each group's rounds while the group four ahead is scheduled; each
    // register takes the place of the group sixteen words before it.
    for (int group = 0; group < 12; group += 4) {
        const std::uint32_t* k = &kRoundConstants[4 * group];
        std::uint32_t* ahead = wk + stride * group + 4 * stride;
        scheduling(a, b, c, d, e, f, g, h, wk + stride * group, bXorC, x0, x1, x2, x3, ahead, k + 16);
        scheduling(e, f, g, h, a, b, c, d, wk + stride * group + stride, bXorC, x1, x2, x3, x0, ahead + stride,
                   k + 20);
        scheduling(a, b, c, d, e, f, g, h, wk + stride * group + 2 * stride, bXorC, x2, x3, x0, x1,
                   ahead + 2 * stride, k + 24);
        scheduling(e, f, g, h, a, b, c, d, wk + stride * group + 3 * stride, bXorC, x3, x0, x1, x2,
                   ahead + 3 * stride, k + 28);
    }
    for (int group = 12; group < 16; group += 2) {
        fourRounds<form>(a, b, c, d, e, f, g, h, wk + stride * group, bXorC);
        fourRounds<form>(e, f, g, h, a, b, c, d, wk + stride * group + stride, bXorC);
    }
    addIntoState(state, a, b, c, d, e, f, g, h);
}

}  // namespace zundel::sha256Internal
