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

#if !defined(__OPTIMIZE__)
#error "the vector code needs an optimised build (src/digest/CMakeLists.txt asks for one)"
#endif

namespace zundel::sha256_internal {

inline constexpr std::size_t kBlockSize = 64;

// PSHUFB mask: the message's big-endian words into little-endian lanes.
alignas(16) inline constexpr unsigned char kByteSwap[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

}  // namespace zundel::sha256_internal
