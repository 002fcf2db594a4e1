// hash: SHA-256 in memory, by the program's choice, one implementation, or libsodium.
#include <sodium.h>
#include <time.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "digest/sha256.h"
#include "digest/sha256_blocks.h"
#include "tool/commands.h"
#include "tool/random.h"

namespace zundel::bench_tool {

namespace {

// Processor time of the whole process, which does not advance while it waits for its turn; only
// the difference between two calls is used.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

int hashThroughput(const Arguments& arguments) {
    namespace internal = sha256Internal;
    const std::string with = arguments.get("with");
    const std::size_t bytes = static_cast<std::size_t>(arguments.number("mib", 256)) << 20;
    const std::size_t piece = static_cast<std::size_t>(arguments.number("piece", 65536));
    // A piece of 0 would never move the loops below through the data.
    if (piece == 0) die("--piece must be at least 1");

    std::string usable, chosen;
    for (const internal::Implementation& implementation : internal::implementations()) {
        if (!implementation.usable) continue;
        usable += (usable.empty() ? "" : ",") + std::string(implementation.name);
        // The program's choice is known here only as a function, so its name is found by comparing
        // pointers.
        if (implementation.blocks == internal::chosenBlocks()) chosen = implementation.name;
    }

    // One way of hashing the pieces in order; returns the digest's bytes.
    std::function<Sha256Digest::Bytes(std::string_view)> hash;
    if (with == "program") {
        hash = [piece](std::string_view data) {
            Sha256 sha;
            // substr cuts the last piece short: 100 bytes in pieces of 40 are hashed as 40, 40 and
            // 20.
            for (std::size_t at = 0; at < data.size(); at += piece) sha.update(data.substr(at, piece));
            return sha.finish().bytes();
        };
    } else if (with == "libsodium") {
        // sodium_init gives 1 when the library was already set up, so only a negative result is a
        // failure.
        if (sodium_init() < 0) die("libsodium cannot start");
        hash = [piece](std::string_view data) {
            crypto_hash_sha256_state state;
            crypto_hash_sha256_init(&state);
            for (std::size_t at = 0; at < data.size(); at += piece) {
                const std::string_view part = data.substr(at, piece);
                crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
            }
            Sha256Digest::Bytes out;
            crypto_hash_sha256_final(&state, out.data());
            return out;
        };
    } else {
        const internal::Implementation* found = nullptr;
        for (const internal::Implementation& implementation : internal::implementations()) {
            if (implementation.name == with) found = &implementation;
        }
        if (found == nullptr) die("no SHA-256 implementation named " + with);
        // Tested before any hashing, because the block function may use instructions this
        // processor lacks.
        if (!found->usable) die(with + " cannot run on this processor");
        // The named block function is passed in, so this way of hashing does not depend on
        // chosenBlocks.
        hash = [piece, blocks = found->blocks](std::string_view data) {
            internal::RunningHash running(blocks);
            for (std::size_t at = 0; at < data.size(); at += piece) {
                const std::string_view part = data.substr(at, piece);
                running.update(reinterpret_cast<const unsigned char*>(part.data()), part.size());
            }
            return running.finish();
        };
    }

    std::string data(bytes, '\0');
    // Filled before the clocks start, so that making the data is not timed. The seed is fixed, so
    // runs with the same --mib can compare their digests whatever --with and --piece are.
    Random(11).fill(data.data(), data.size());
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    const Sha256Digest digest(hash(data));
    const double cpu = cpuSeconds() - cpuStart;
    const double wallMs = msSince(start);
    // The speed is in millions of bytes per second of processor time, not of wall time: 256 MiB
    // are 268.4 MB, and 0.5 s for them gives 536.9.
    std::printf(
        "with=%s\nchosen=%s\nusable=%s\nbytes=%zu\npiece=%zu\ncpu_ms=%.1f\nwall_ms=%.1f\nmb_per_s=%.1f\ndigest=%s\n",
        with.c_str(), chosen.c_str(), usable.c_str(), bytes, piece, cpu * 1000, wallMs, double(bytes) / 1e6 / cpu,
        digest.toHex().c_str());
    return 0;
}

}  // namespace zundel::bench_tool
