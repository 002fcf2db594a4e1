// The inside of SHA-256 (FIPS 180-4), beneath digest/sha256.h: the compression
// function in each of its implementations, the choice among them, and the
// running hash that pads the message. Internal to this module; the tests use it
// to hold the implementations against each other and against known digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zundel::sha256Internal {

// Runs the compression function over `count` consecutive 64-byte blocks,
// updating the eight chaining words H0..H7 in `state`.
using BlockFunction = void (*)(std::uint32_t* state, const unsigned char* blocks, std::size_t count);

struct Implementation {
    std::string_view name;
    BlockFunction blocks;
    // Whether this processor can run it.
    bool usable;
};

// Every implementation built into this edition, slowest first: "portable"
// (everywhere: general registers only, its rounds written out in assembly
// for x86-64, digest/sha256_rounds.h's and sha256_blocks.cpp's own, and plain
// C++ elsewhere), then, on x86-64,
// "ssse3" (the message schedule in XMM registers), "avx2" (two blocks'
// schedules in YMM registers, the rounds with BMI1 and BMI2) and
// "sha-extensions" (the processor's SHA instructions), each usable when
// digest/x86_features.h finds what it needs. A test or a benchmark runs one of
// them by handing its `blocks` to a RunningHash.
std::span<const Implementation> implementations();

// The fastest usable implementation: looked up once per process, on the first
// call, which may come from any thread.
BlockFunction chosenBlocks();

// A hash in progress: the chaining value, the bytes that do not yet fill a
// block, and the message's length so far.
class RunningHash {
public:
    static constexpr std::size_t kBlockSize = 64;
    using Digest = std::array<std::uint8_t, 32>;

    explicit RunningHash(BlockFunction blocks);

    void update(const unsigned char* bytes, std::size_t size);
    // Pads the message, returns its digest and starts afresh.
    Digest finish();

private:
    void restart();

    BlockFunction blocks_;
    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, kBlockSize> pending_;
    std::size_t pendingSize_;
    std::uint64_t length_;  // in bytes
};

}  // namespace zundel::sha256Internal
