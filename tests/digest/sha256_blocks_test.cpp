// SHA-256's implementations, each that this processor can run on its own: the
// known answers of FIPS 180-4's examples, agreement with libsodium's
// independent SHA-256 over messages of every length fed in random pieces, and
// each compression function against the portable one on arbitrary chaining
// values. Implementations the processor cannot run are reported as skipped.
#include "digest/sha256_blocks.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "digest/sha256.h"
#include "digest/sha256_target.h"

namespace zundel {
namespace {

using sha256Internal::BlockFunction;
using sha256Internal::Implementation;
using sha256Internal::RunningHash;

std::string toHex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

const Implementation* findImplementation(std::string_view name) {
    for (const Implementation& implementation : sha256Internal::implementations()) {
        if (implementation.name == name) return &implementation;
    }
    return nullptr;
}

// A message split at the given offsets (ascending, each within the message;
// repeated offsets make empty pieces).
std::vector<std::string_view> piecesOf(std::string_view message, const std::vector<std::size_t>& cuts) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        pieces.push_back(message.substr(at, cut - at));
        at = cut;
    }
    pieces.push_back(message.substr(at));
    return pieces;
}

// Up to eight cuts anywhere, some of them on block edges.
std::vector<std::size_t> randomCuts(std::size_t size, std::mt19937_64& random) {
    std::vector<std::size_t> cuts(random() % 9);
    for (std::size_t& cut : cuts) {
        cut = random() % (size + 1);
        if (random() % 4 == 0) cut -= cut % RunningHash::kBlockSize;
    }
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

std::string libsodiumHex(std::string_view message) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return toHex(digest, sizeof digest);
}

// One way of computing SHA-256: an implementation's compression function
// under the running hash, or the public Sha256 with the one the program chose.
struct Hasher {
    std::string name;
    // The implementation's name; empty for the public interface.
    std::string implementation;
};

void PrintTo(const Hasher& hasher, std::ostream* out) { *out << hasher.name; }

class Sha256Hasher : public testing::TestWithParam<Hasher> {
protected:
    void SetUp() override {
        ASSERT_NE(sodium_init(), -1) << "libsodium cannot start";
        const std::string& name = GetParam().implementation;
        if (name.empty()) return;
        const Implementation* implementation = findImplementation(name);
        if (implementation == nullptr) GTEST_SKIP() << name << " is not built into this edition";
        if (!implementation->usable) GTEST_SKIP() << "this processor cannot run " << name;
        blocks_ = implementation->blocks;
        running_ = RunningHash(blocks_);
    }

    // The hex digest of the pieces given in order to one hash object, which
    // has hashed other messages before: finishing must have started it afresh.
    std::string hashHex(const std::vector<std::string_view>& pieces) {
        if (blocks_ == nullptr) {
            for (std::string_view piece : pieces) public_.update(piece);
            return public_.finish().toHex();
        }
        for (std::string_view piece : pieces) {
            running_.update(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        }
        const RunningHash::Digest digest = running_.finish();
        return toHex(digest.data(), digest.size());
    }

    BlockFunction blocks_ = nullptr;
    Sha256 public_;
    RunningHash running_{sha256Internal::implementations()[0].blocks};
};

INSTANTIATE_TEST_SUITE_P(Each, Sha256Hasher,
                         testing::Values(Hasher{"portable", "portable"}, Hasher{"ssse3", "ssse3"},
                                         Hasher{"avx2", "avx2"}, Hasher{"sha_extensions", "sha-extensions"},
                                         Hasher{"public_Sha256", ""}),
                         [](const testing::TestParamInfo<Hasher>& info) { return info.param.name; });

TEST_P(Sha256Hasher, KnownAnswers) {
    struct KnownAnswer {
        std::string what;
        std::string message;
        std::string hex;
    };
    // FIPS 180-4's examples: one block, a message whose padding needs a second
    // block (448 bits), two full blocks plus padding (896 bits), and many blocks.
    const std::vector<KnownAnswer> cases = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstn"
         "opqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a million 'a'", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    std::mt19937_64 random(180);
    for (const auto& [what, message, hex] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(hashHex({message}), hex) << "whole";
        EXPECT_EQ(hashHex(piecesOf(message, randomCuts(message.size(), random))), hex) << "in random pieces";
        std::vector<std::size_t> everyByte(message.size());
        for (std::size_t i = 0; i < everyByte.size(); ++i) everyByte[i] = i;
        EXPECT_EQ(hashHex(piecesOf(message, everyByte)), hex) << "one byte at a time";
    }
}

TEST_P(Sha256Hasher, AgreesWithLibsodium) {
    // Every length up to five blocks, the lengths around where the padding
    // spills into another block (55, 56, 63, 64 and their counterparts further
    // on), and random lengths up to 12 KiB.
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 5 * RunningHash::kBlockSize; ++length) lengths.push_back(length);
    for (std::size_t blocks : {4, 7, 16, 63, 64, 65, 128}) {
        for (std::size_t edge : {55, 56, 57, 63, 64, 65})
            lengths.push_back(blocks * RunningHash::kBlockSize + edge - 64);
    }
    std::mt19937_64 random(4);
    for (int i = 0; i < 300; ++i) lengths.push_back(random() % (12 << 10));

    for (std::size_t length : lengths) {
        std::string message(length, '\0');
        for (char& c : message) c = static_cast<char>(random());
        const std::vector<std::size_t> cuts = randomCuts(length, random);
        ASSERT_EQ(hashHex(piecesOf(message, cuts)), libsodiumHex(message))
            << length << " bytes in " << cuts.size() + 1 << " pieces";
    }
}

class Sha256BlocksAgainstPortable : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Each, Sha256BlocksAgainstPortable, testing::Values("ssse3", "avx2", "sha-extensions"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_P(Sha256BlocksAgainstPortable, SameChainingValueOnAnyInput) {
    const Implementation* portable = findImplementation("portable");
    const Implementation* tested = findImplementation(GetParam());
    ASSERT_NE(portable, nullptr);
    if (tested == nullptr) GTEST_SKIP() << GetParam() << " is not built into this edition";
    if (!tested->usable) GTEST_SKIP() << "this processor cannot run " << GetParam();
    // Arbitrary chaining values, not only the initial one, and runs of one to
    // nine blocks (odd and even counts: the avx2 code takes blocks in pairs),
    // so that every word of the state and of the schedule takes part.
    std::mt19937_64 random(256);
    for (int round = 0; round < 3000; ++round) {
        std::uint32_t state[8];
        for (auto& word : state) word = static_cast<std::uint32_t>(random());
        std::string blocks(RunningHash::kBlockSize * (1 + random() % 9), '\0');
        for (char& c : blocks) c = static_cast<char>(random());
        if (round % 10 == 0) std::fill(blocks.begin(), blocks.end(), round % 20 == 0 ? '\0' : '\xff');
        // Read from an odd address: the code must not assume aligned input.
        std::string shifted = "x" + blocks;
        const auto* data = reinterpret_cast<const unsigned char*>(shifted.data() + 1);
        const std::size_t count = blocks.size() / RunningHash::kBlockSize;

        std::uint32_t expected[8];
        std::uint32_t got[8];
        std::copy(std::begin(state), std::end(state), expected);
        std::copy(std::begin(state), std::end(state), got);
        portable->blocks(expected, data, count);
        tested->blocks(got, data, count);
        ASSERT_TRUE(std::equal(std::begin(expected), std::end(expected), std::begin(got)))
            << "round " << round << ", " << count << " blocks";
        // The blocks moved the chaining value: neither function left it as it was.
        ASSERT_FALSE(std::equal(std::begin(state), std::end(state), std::begin(got))) << "round " << round;
    }
}

TEST(Sha256Blocks, TheFastestUsableImplementationIsChosen) {
    const auto all = sha256Internal::implementations();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().name, "portable");
    EXPECT_TRUE(all.front().usable);
    // Slowest first, the order the choice relies on.
    std::vector<std::string_view> names;
    for (const Implementation& implementation : all) names.push_back(implementation.name);
#if ZUNDEL_SHA256_X86
    EXPECT_EQ(names, (std::vector<std::string_view>{"portable", "ssse3", "avx2", "sha-extensions"}));
    // The run-time checks agree with the compiler's own reading of CPUID
    // (which asks the system about the YMM registers too).
    const std::vector<std::pair<std::string_view, bool>> expected = {
        {"ssse3", __builtin_cpu_supports("ssse3") != 0},
        {"avx2", __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")},
        {"sha-extensions",
         __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3")},
    };
    for (const auto& [name, processorCanRunIt] : expected) {
        const Implementation* implementation = findImplementation(name);
        ASSERT_NE(implementation, nullptr) << name;
        EXPECT_EQ(implementation->usable, processorCanRunIt) << name;
    }
#else
    EXPECT_EQ(names, (std::vector<std::string_view>{"portable"}));
#endif
    const Implementation* fastest = nullptr;
    for (const Implementation& implementation : all) {
        if (implementation.usable) fastest = &implementation;
    }
    EXPECT_EQ(sha256Internal::chosenBlocks(), fastest->blocks) << "expected " << fastest->name;
}

TEST(Sha256, MovingCarriesTheHashInProgress) {
    Sha256 first;
    first.update("ab");
    Sha256 second(std::move(first));
    second.update("c");
    EXPECT_EQ(second.finish(), sha256("abc"));
    Sha256 third;
    third.update("unrelated");
    second.update("a");
    third = std::move(second);
    third.update("bc");
    EXPECT_EQ(third.finish(), sha256("abc"));
}

}  // namespace
}  // namespace zundel
