// SHA-256's compression function on x86-64's vector and SHA instructions,
// each with the BlockFunction signature of digest/sha256_blocks.h. Each is
// compiled for its own instructions only (the rest of the program keeps the
// baseline ones) and may be called only when digest/x86_features.h says the
// processor has them. Defined where ZUNDEL_SHA256_X86 is 1 only
// (digest/sha256_target.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "digest/sha256_target.h"

namespace zundel::sha256Internal {

// The message schedule four words at a time in XMM registers, the rounds in
// general registers (needs cpuHasSsse3).
void ssse3Blocks(std::uint32_t* state, const unsigned char* blocks, std::size_t count);

// The message schedules of two blocks at once in YMM registers, the rounds in
// general registers with RORX and ANDN (needs cpuHasAvx2WithBmi).
void avx2Blocks(std::uint32_t* state, const unsigned char* blocks, std::size_t count);

// The SHA instructions (needs cpuHasShaExtensions).
void shaExtensionBlocks(std::uint32_t* state, const unsigned char* blocks, std::size_t count);

}  // namespace zundel::sha256Internal
