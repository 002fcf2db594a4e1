// Deterministic bytes for the benchmarks' inputs: the same seed gives the
// same trees, manifests and buffers on every run and both editions. Not for
// anything secret.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zundel::bench_tool {

inline std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// xoshiro256**: fast enough to fill half a gigabyte in a second or two.
class Random {
public:
    explicit Random(std::uint64_t seed) {
        for (auto& word : s_) word = splitmix64(seed);
    }
    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Log-uniform in [low, high).
    std::uint64_t logUniform(std::uint64_t low, std::uint64_t high) {
        return static_cast<std::uint64_t>(std::exp(std::log(double(low)) + unit() * std::log(double(high) / low)));
    }
    void fill(char* out, std::size_t length) {
        std::size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            std::uint64_t word = next();
            std::memcpy(out + i, &word, 8);
        }
        if (i < length) {
            std::uint64_t word = next();
            std::memcpy(out + i, &word, length - i);
        }
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

}  // namespace zundel::bench_tool
