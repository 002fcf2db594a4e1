#include "base/trusted_roots.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "base/build_settings.h"
#include "base/embedded_gzip.h"
#include "base/fatal.h"
#include "base/whole_file.h"

// The bytes as the build embedded them: this build's roots (base), and
// Debian's bundle through the same embedding (this test's own build).
namespace zundel::settings {
std::string_view trustedRootsGzip();
}
namespace zundel::test {
std::string_view debianBundleGzip();
}

namespace zundel {
namespace {

std::string fileBytes(const char* path) {
    auto bytes = readWholeFile(path);
    EXPECT_TRUE(bytes) << path << ": " << bytes.error().logText();
    return bytes ? *bytes : std::string();
}

TEST(TrustedRoots, InflatedTheyAreTheFileTheyWereBuiltFromByteForByte) {
    const std::string file = fileBytes(ZUNDEL_TRUSTED_ROOTS_FILE);
    ASSERT_FALSE(file.empty());
    const std::string_view pem = settings::trustedRootsPem();
    EXPECT_EQ(pem.size(), file.size());
    EXPECT_TRUE(pem == file);
    // Compressed in the program, inflated once: every call shows the same text.
    EXPECT_LT(settings::trustedRootsGzip().size(), file.size());
    EXPECT_EQ(settings::trustedRootsPem().data(), pem.data());
}

TEST(TrustedRoots, DebiansBundleComesThroughTheSameEmbeddingUnchanged) {
    const std::string file = fileBytes(ZUNDEL_DEBIAN_BUNDLE_FILE);
    ASSERT_GT(file.size(), 100'000u);  // many deflate blocks, a length beyond 16 bits
    const std::string_view packed = test::debianBundleGzip();
    EXPECT_LT(packed.size(), file.size() * 2 / 3);
    const std::string pem = inflateTrustedRoots(packed);
    EXPECT_EQ(pem.size(), file.size());
    EXPECT_TRUE(pem == file);
}

TEST(TrustedRoots, ThreadsThatAllAskFirstShareOneInflatedText) {
    // Run alone (natively each test is a process of its own), the first of
    // these calls inflates; the others wait for it and get the same text.
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<const char*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = settings::trustedRootsPem().data();
        });
    }
    for (auto& thread : threads) thread.join();
    for (const char* data : seen) EXPECT_EQ(data, settings::trustedRootsPem().data());
}

// Damage done to an embedded gzip member, and what each breaks.
struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
};

std::vector<Damage> damages() {
    return {
        {"empty", [](std::string& b) { b.clear(); }},
        {"cut after the header", [](std::string& b) { b.resize(10); }},
        {"last byte cut", [](std::string& b) { b.pop_back(); }},
        {"trailer cut", [](std::string& b) { b.resize(b.size() - 8); }},
        {"a byte of the compressed data changed", [](std::string& b) { b[b.size() / 2] ^= 0x10; }},
        {"CRC-32 changed", [](std::string& b) { b[b.size() - 8] ^= 0x01; }},
        {"length one more", [](std::string& b) { ++b[b.size() - 4]; }},
        {"length one less", [](std::string& b) { --b[b.size() - 4]; }},
        {"length beyond anything deflate makes", [](std::string& b) { b[b.size() - 1] = '\x7f'; }},
        // The length field again after the member: the last four bytes still
        // give the right length, but the member is not all there is.
        {"bytes after the member", [](std::string& b) { b += b.substr(b.size() - 4); }},
        {"not gzip (magic changed)", [](std::string& b) { b[0] = 'x'; }},
    };
}

TEST(TrustedRoots, EveryDamageToTheEmbeddedBytesIsNoticed) {
    const std::string intact(test::debianBundleGzip());
    ASSERT_TRUE(inflateEmbeddedGzip(intact));
    for (const Damage& damage : damages()) {
        std::string damaged = intact;
        damage.apply(damaged);
        EXPECT_FALSE(inflateEmbeddedGzip(damaged)) << damage.what;
    }
}

// The fatal-error hook of the death tests' child: the details on stderr, and
// an exit status of its own, so that the test sees the fatal path was taken
// (not a crash, not an empty set of roots).
[[noreturn]] void exitWithDetails(const std::string& details) {
    std::fprintf(stderr, "fatal: %s\n", details.c_str());
    std::fflush(stderr);
    std::_Exit(71);
}

TEST(TrustedRootsDeathTest, DamagedRootsTakeTheFatalErrorPath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string damaged(settings::trustedRootsGzip());
    damaged[damaged.size() / 2] ^= 0x10;
    EXPECT_EXIT(
        {
            setFatalHook(&exitWithDetails);
            const std::string pem = inflateTrustedRoots(damaged);
            std::fprintf(stderr, "inflated to %zu bytes\n", pem.size());
        },
        testing::ExitedWithCode(71), "the embedded trusted root certificates are damaged");
}

}  // namespace
}  // namespace zundel
