// What every implementation of SHA-256's compression function shares: the
// round constants and the scalar round, which the portable code and the
// vector code (whose vectors compute only the message schedule) both run.
// Internal to this module.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "digest/sha256_target.h"

namespace zundel::sha256Internal {

// K0..K63: the first 32 bits of the fractional parts of the cube roots of the
// first sixty-four primes. Aligned so that vector code loads four at once.
alignas(64) inline constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// How the round is written for the instructions at hand.
enum class RoundForm {
    // Two-operand rotates (ROR overwrites its operand): each Sigma as a chain
    // of three rotates of one copy, Ch as z ^ (x & (y ^ z)).
    kChained,
    // Three-operand rotates and AND-NOT (BMI2's RORX, BMI1's ANDN): the three
    // rotates of each Sigma side by side, Ch as two ANDs whose halves have no
    // bit in common and so are added separately.
    kSideBySide,
};

template <RoundForm form>
[[gnu::always_inline]] inline std::uint32_t bigSigma0(std::uint32_t x) {
    if constexpr (form == RoundForm::kChained) {
        return std::rotr(std::rotr(std::rotr(x, 9) ^ x, 11) ^ x, 2);
    } else {
        return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
    }
}

template <RoundForm form>
[[gnu::always_inline]] inline std::uint32_t bigSigma1(std::uint32_t x) {
    if constexpr (form == RoundForm::kChained) {
        return std::rotr(std::rotr(std::rotr(x, 14) ^ x, 5) ^ x, 6);
    } else {
        return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
    }
}

// One round, given K[t] + W[t]. Rather than shifting the eight working
// variables along, the caller names them in rotated order each round; only d
// (which becomes e) and h (which becomes a) take new values.
//
// Maj(a, b, c) is b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the next
// round's b ^ c: `bXorC` carries it from round to round (the caller sets it to
// b ^ c before the first).
//
// On x86-64 the round is written out instruction by instruction, in an order
// that lets the two halves (T1 from e, f, g; Sigma0 and Maj from a, b) issue
// side by side: the compiler's own order of the same operations runs about a
// sixth slower. The compiler still chooses the registers; the word comes
// straight from memory as an operand of ADD.
template <RoundForm form>
[[gnu::always_inline]] inline void oneRound(std::uint32_t a, std::uint32_t b, [[maybe_unused]] std::uint32_t c,
                                            std::uint32_t& d, std::uint32_t e, std::uint32_t f, std::uint32_t g,
                                            std::uint32_t& h, const std::uint32_t& roundConstantPlusWord,
                                            std::uint32_t& bXorC) {
#if ZUNDEL_SHA256_X86
    std::uint32_t aXorB, t0, t1, t2;
    if constexpr (form == RoundForm::kChained) {
        __asm__(
            "movl %[e], %[t0]\n\t"
            "rorl $14, %[t0]\n\t"
            "movl %[a], %[t1]\n\t"
            "movl %[f], %[t2]\n\t"
            "rorl $9, %[t1]\n\t"
            "xorl %[e], %[t0]\n\t"
            "xorl %[g], %[t2]\n\t"
            "rorl $5, %[t0]\n\t"
            "xorl %[a], %[t1]\n\t"
            "andl %[e], %[t2]\n\t"
            "xorl %[e], %[t0]\n\t"
            "addl %[wk], %[h]\n\t"
            "movl %[a], %[ab]\n\t"
            "xorl %[g], %[t2]\n\t"   // Ch(e, f, g)
            "rorl $11, %[t1]\n\t"
            "xorl %[b], %[ab]\n\t"   // a ^ b
            "addl %[t2], %[h]\n\t"
            "rorl $6, %[t0]\n\t"     // Sigma1(e)
            "andl %[ab], %[bc]\n\t"
            "xorl %[a], %[t1]\n\t"
            "addl %[t0], %[h]\n\t"
            "xorl %[b], %[bc]\n\t"   // Maj(a, b, c)
            "rorl $2, %[t1]\n\t"     // Sigma0(a)
            "addl %[h], %[d]\n\t"
            "addl %[bc], %[h]\n\t"
            "addl %[t1], %[h]"
            : [h] "+r"(h), [d] "+r"(d), [bc] "+r"(bXorC), [ab] "=&r"(aXorB), [t0] "=&r"(t0), [t1] "=&r"(t1),
              [t2] "=&r"(t2)
            : [a] "r"(a), [b] "r"(b), [e] "r"(e), [f] "r"(f), [g] "r"(g), [wk] "m"(roundConstantPlusWord)
            : "cc");
    } else {
        __asm__(
            "addl %[wk], %[h]\n\t"
            "movl %[f], %[t2]\n\t"
            "andl %[e], %[t2]\n\t"          // e & f
            "rorxl $25, %[e], %[t0]\n\t"
            "rorxl $11, %[e], %[t1]\n\t"
            "leal (%q[h], %q[t2]), %[h]\n\t"
            "andnl %[g], %[e], %[t2]\n\t"   // ~e & g
            "xorl %[t1], %[t0]\n\t"
            "rorxl $6, %[e], %[t1]\n\t"
            "leal (%q[h], %q[t2]), %[h]\n\t"
            "xorl %[t1], %[t0]\n\t"         // Sigma1(e)
            "movl %[a], %[ab]\n\t"
            "rorxl $22, %[a], %[t2]\n\t"
            "leal (%q[h], %q[t0]), %[h]\n\t"
            "xorl %[b], %[ab]\n\t"          // a ^ b
            "rorxl $13, %[a], %[t1]\n\t"
            "rorxl $2, %[a], %[t0]\n\t"
            "leal (%q[d], %q[h]), %[d]\n\t"
            "andl %[ab], %[bc]\n\t"
            "xorl %[t2], %[t1]\n\t"
            "xorl %[b], %[bc]\n\t"          // Maj(a, b, c)
            "xorl %[t0], %[t1]\n\t"         // Sigma0(a)
            "leal (%q[h], %q[bc]), %[h]\n\t"
            "leal (%q[h], %q[t1]), %[h]"
            : [h] "+r"(h), [d] "+r"(d), [bc] "+r"(bXorC), [ab] "=&r"(aXorB), [t0] "=&r"(t0), [t1] "=&r"(t1),
              [t2] "=&r"(t2)
            : [a] "r"(a), [b] "r"(b), [e] "r"(e), [f] "r"(f), [g] "r"(g), [wk] "m"(roundConstantPlusWord)
            : "cc");
    }
    bXorC = aXorB;
#else
    h += roundConstantPlusWord;
    if constexpr (form == RoundForm::kChained) {
        h += bigSigma1<form>(e) + (g ^ (e & (f ^ g)));
    } else {
        h += bigSigma1<form>(e) + (e & f) + (~e & g);
    }
    d += h;
    const std::uint32_t aXorB = a ^ b;
    h += bigSigma0<form>(a) + (b ^ (aXorB & bXorC));
    bXorC = aXorB;
#endif
}

// Four rounds, t = first..first+3, reading K[t] + W[t] from wk[t - first].
// Afterwards the variables' roles have moved by four: the next four rounds
// take them as (e, f, g, h, a, b, c, d).
template <RoundForm form>
[[gnu::always_inline]] inline void fourRounds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                              std::uint32_t& e, std::uint32_t& f, std::uint32_t& g, std::uint32_t& h,
                                              const std::uint32_t* wk, std::uint32_t& bXorC) {
    oneRound<form>(a, b, c, d, e, f, g, h, wk[0], bXorC);
    oneRound<form>(h, a, b, c, d, e, f, g, wk[1], bXorC);
    oneRound<form>(g, h, a, b, c, d, e, f, wk[2], bXorC);
    oneRound<form>(f, g, h, a, b, c, d, e, wk[3], bXorC);
}

// The block's end: the working variables added into the state, and each
// variable set to its new state word for the next block. On x86-64 written
// out as eight ADDs and stores: left to itself, the compiler gathers the
// eight into vector registers (moved in and out one word at a time), which
// lengthens the path from one block's last round to the next block's first
// by a dozen cycles or more.
[[gnu::always_inline]] inline void addIntoState(std::uint32_t* state, std::uint32_t& a, std::uint32_t& b,
                                                std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                                                std::uint32_t& f, std::uint32_t& g, std::uint32_t& h) {
#if ZUNDEL_SHA256_X86
    __asm__("addl (%[state]), %[a]\n\t"
            "addl 4(%[state]), %[b]\n\t"
            "addl 8(%[state]), %[c]\n\t"
            "addl 12(%[state]), %[d]\n\t"
            "addl 16(%[state]), %[e]\n\t"
            "addl 20(%[state]), %[f]\n\t"
            "addl 24(%[state]), %[g]\n\t"
            "addl 28(%[state]), %[h]\n\t"
            "movl %[a], (%[state])\n\t"
            "movl %[b], 4(%[state])\n\t"
            "movl %[c], 8(%[state])\n\t"
            "movl %[d], 12(%[state])\n\t"
            "movl %[e], 16(%[state])\n\t"
            "movl %[f], 20(%[state])\n\t"
            "movl %[g], 24(%[state])\n\t"
            "movl %[h], 28(%[state])"
            : [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d), [e] "+r"(e), [f] "+r"(f), [g] "+r"(g),
              [h] "+r"(h), "+m"(*reinterpret_cast<std::uint32_t(*)[8]>(state))
            : [state] "r"(state)
            : "cc");
#else
    a = state[0] += a;
    b = state[1] += b;
    c = state[2] += c;
    d = state[3] += d;
    e = state[4] += e;
    f = state[5] += f;
    g = state[6] += g;
    h = state[7] += h;
#endif
}

}  // namespace zundel::sha256Internal
