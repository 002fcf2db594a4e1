// Ed25519 beyond the RFC 8032 vectors: S halves at or above the group order,
// public keys and R halves of small order, encodings that are not canonical,
// and signatures under names the build does not hold.
//
// A public key of small order (one of the eight points whose 8-fold is the
// identity) would let anyone forge: with S = 0 the check compares R with
// -[h]A, which is one of the eight small-order points whatever the message,
// so trying the eight R values verifies any message. Such keys are therefore
// never used, and a build that names one as a trusted key stops when its key
// table is formed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/group_order.h"
#include "channel/signed_document.h"
#include "channel/signing.h"
#include "channel/test_keys.h"
#include "formats/base64.h"

namespace zundel {
namespace {

using test::addLittleEndian;
using test::fromHex;
using test::keyOf;
using test::kGroupOrder;
using test::launcherKey;
using test::runtimeKey;
using test::testKeys;

struct Named {
    const char* what;
    const char* hex;
};

// The eight points of small order, canonically encoded: the identity (order
// 1), y = -1 (order 2), y = 0 (order 4) and y = +-Y (order 8), x of either sign.
const Named kSmallOrder[] = {
    {"identity, order 1", "0100000000000000000000000000000000000000000000000000000000000000"},
    {"y = -1, order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"y = 0, order 4", "0000000000000000000000000000000000000000000000000000000000000000"},
    {"y = 0, x negative, order 4", "0000000000000000000000000000000000000000000000000000000000000080"},
    {"y = Y, order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"},
    {"y = Y, x negative, order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"},
    {"y = -Y, order 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"},
    {"y = -Y, x negative, order 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"},
};

// The same points written in ways RFC 8032 does not allow: y not below the
// field prime p, or x = 0 with the sign bit set.
const Named kSmallOrderNonCanonical[] = {
    {"y = p (is 0)", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"y = p (is 0), sign set", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
    {"y = p + 1 (is 1)", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"y = p + 1 (is 1), sign set", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
    {"identity, sign set", "0100000000000000000000000000000000000000000000000000000000000080"},
    {"y = -1, sign set", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
};

// Every encoding whose y (the low 255 bits) is p to 2^255 - 1, x sign clear
// and set: all the encodings that are not canonical because y >= p.
std::vector<std::string> encodingsWithYAtLeastP() {
    std::vector<std::string> encodings;
    for (int k = 0; k < 19; ++k) {
        std::string y = fromHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
        y[0] = static_cast<char>(0xed + k);
        encodings.push_back(y);
        y[31] = static_cast<char>(0xff);
        encodings.push_back(y);
    }
    return encodings;
}

// Messages enough for h mod 8 to take every value many times over.
std::vector<std::string> someMessages() {
    std::vector<std::string> messages;
    for (int i = 0; i < 64; ++i) messages.push_back("message " + std::to_string(i));
    return messages;
}

std::string keyHex(const Ed25519PublicKey& key) {
    return test::toHex(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

std::vector<std::string> failureOf(const Status& status) {
    if (status) return {"ok"};
    return status.error().messages();
}

// Small-order keys, however encoded, are not usable, and nothing verifies
// under them: not the forgery R = small-order point, S = 0, tried with all
// eight such points for many messages.
TEST(Ed25519Edges, SmallOrderKeysVerifyNothing) {
    std::vector<Named> keys(std::begin(kSmallOrder), std::end(kSmallOrder));
    keys.insert(keys.end(), std::begin(kSmallOrderNonCanonical), std::end(kSmallOrderNonCanonical));
    const std::string zero(32, '\0');
    for (const Named& key : keys) {
        SCOPED_TRACE(key.what);
        EXPECT_FALSE(ed25519KeyUsable(keyOf(key.hex)));
        for (const std::string& message : someMessages()) {
            for (const Named& r : kSmallOrder) {
                ASSERT_FALSE(verifyEd25519(keyOf(key.hex), message, fromHex(r.hex) + zero))
                    << "message '" << message << "', R " << r.what;
            }
        }
    }
}

// The same through the signature document, with the small-order key in the
// trusted table: each forgery fails as a signature that does not match.
TEST(Ed25519Edges, SmallOrderKeyInATableRefusesForgedDocuments) {
    const std::string zero(32, '\0');
    for (const Named& key : kSmallOrder) {
        SCOPED_TRACE(key.what);
        const std::vector<TrustedKey> table = {{"zundel.v1", keyOf(key.hex)}};
        for (const Named& r : kSmallOrder) {
            const std::string document =
                R"({"ed25519": {"zundel.v1": ")" + encodeBase64(fromHex(r.hex) + zero) + "\"}}";
            EXPECT_EQ(failureOf(verifyDocument("any text at all", document, table)),
                      std::vector<std::string>{
                          "no signature on the document holds up (zundel.v1: the signature does not match the "
                          "document)"})
                << r.what;
        }
    }
}

// A build whose key setting names such a key stops when its key table is
// formed; an empty setting means no key; a usable key is taken as it is.
TEST(Ed25519Edges, KeyTableRefusesUnusableKeys) {
    std::vector<std::string> bad;
    for (const Named& key : kSmallOrder) bad.push_back(key.hex);
    for (const Named& key : kSmallOrderNonCanonical) bad.push_back(key.hex);
    for (const std::string& encoding : encodingsWithYAtLeastP()) bad.push_back(test::toHex(encoding));
    for (const std::string& hex : bad) {
        SCOPED_TRACE(hex);
        auto key = trustedKeyFromHex("zundel.jvm.v1", hex);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error().messages(),
                  std::vector<std::string>{"the built-in key zundel.jvm.v1 is not a usable Ed25519 public key"});
    }
    auto notHex = trustedKeyFromHex("zundel.v1", std::string(63, 'a') + "g");
    ASSERT_FALSE(notHex.has_value());
    EXPECT_EQ(notHex.error().messages(),
              std::vector<std::string>{"the built-in key zundel.v1 is not 64 hexadecimal digits"});

    auto none = trustedKeyFromHex("zundel.v1", "");
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->name, "zundel.v1");
    EXPECT_FALSE(none->publicKey.has_value());

    auto good = trustedKeyFromHex("zundel.v1", keyHex(launcherKey().publicKey));
    ASSERT_TRUE(good.has_value()) << good.error().logText();
    EXPECT_EQ(good->publicKey, launcherKey().publicKey);
}

// Keys whose y is not below p are not canonical (and all of them are points
// with a tiny y, if points at all): not usable, whichever sign bit.
TEST(Ed25519Edges, NonCanonicalKeysAreNotUsable) {
    const std::string signature = *signEd25519(launcherKey(), "text");
    for (const std::string& encoding : encodingsWithYAtLeastP()) {
        SCOPED_TRACE(test::toHex(encoding));
        Ed25519PublicKey key;
        std::copy(encoding.begin(), encoding.end(), key.begin());
        EXPECT_FALSE(ed25519KeyUsable(key));
        EXPECT_FALSE(verifyEd25519(key, "text", signature));
        EXPECT_FALSE(verifyEd25519(key, "text", encoding + std::string(32, '\0')));
    }
}

// S must be below L (RFC 8032 section 5.1.7): S + L, S + 2L, L itself, L + 1
// and 2^256 - 1 are refused, directly and in a signature document, while the
// signature they came from verifies.
TEST(Ed25519Edges, ScalarAtOrAboveTheGroupOrder) {
    const std::string message = R"({"version": "1"})";
    const std::string signature = *signEd25519(launcherKey(), message);
    const std::string r = signature.substr(0, 32);
    const std::string s = signature.substr(32);
    ASSERT_TRUE(verifyEd25519(launcherKey().publicKey, message, signature));
    const std::vector<std::pair<const char*, std::string>> scalars = {
        {"S + L", addLittleEndian(s, kGroupOrder)},
        {"S + 2L", addLittleEndian(addLittleEndian(s, kGroupOrder), kGroupOrder)},
        {"L", kGroupOrder},
        {"L + 1", addLittleEndian(kGroupOrder, fromHex("01") + std::string(31, '\0'))},
        {"2^256 - 1", std::string(32, '\xff')},
    };
    for (const auto& [what, scalar] : scalars) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(verifyEd25519(launcherKey().publicKey, message, r + scalar));
        const std::string document = R"({"ed25519": {"zundel.v1": ")" + encodeBase64(r + scalar) + "\"}}";
        EXPECT_EQ(failureOf(verifyDocument(message, document, testKeys())),
                  std::vector<std::string>{
                      "no signature on the document holds up (zundel.v1: the signature does not match the document)"});
    }
}

// With a sound key, an R of small order (canonical or not) verifies nothing,
// with S = 0 or with the real S.
TEST(Ed25519Edges, SmallOrderR) {
    const std::string message = "payload";
    const std::string signature = *signEd25519(runtimeKey(), message);
    std::vector<Named> rs(std::begin(kSmallOrder), std::end(kSmallOrder));
    rs.insert(rs.end(), std::begin(kSmallOrderNonCanonical), std::end(kSmallOrderNonCanonical));
    for (const Named& r : rs) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(verifyEd25519(runtimeKey().publicKey, message, fromHex(r.hex) + std::string(32, '\0')));
        EXPECT_FALSE(verifyEd25519(runtimeKey().publicKey, message, fromHex(r.hex) + signature.substr(32)));
    }
}

// R must be the canonical encoding of the point the check computes: every
// encoding with y >= p, and the real R with its x sign flipped, are refused.
TEST(Ed25519Edges, NonCanonicalR) {
    const std::string message = "payload";
    const std::string signature = *signEd25519(launcherKey(), message);
    const std::string s = signature.substr(32);
    for (const std::string& r : encodingsWithYAtLeastP()) {
        EXPECT_FALSE(verifyEd25519(launcherKey().publicKey, message, r + s)) << test::toHex(r);
    }
    std::string flipped = signature;
    flipped[31] = static_cast<char>(flipped[31] ^ 0x80);
    EXPECT_FALSE(verifyEd25519(launcherKey().publicKey, message, flipped));
    EXPECT_TRUE(verifyEd25519(launcherKey().publicKey, message, signature));
}

// A valid signature under a name the build does not hold counts for nothing,
// and so does one under a trusted name whose key the build lacks.
TEST(Ed25519Edges, SignatureUnderANameTheBuildDoesNotHold) {
    const std::string message = R"({"version": "1"})";
    const std::string good = "\"" + encodeBase64(*signEd25519(launcherKey(), message)) + "\"";
    const std::string nothing =
        "the signature document carries nothing for any key this build holds (zundel.v1, zundel.jvm.v1)";
    for (const char* name : {"zundel.v2", "Zundel.v1", "zundel.v1 ", "zundel", "zundel.jvm.v1\\u0000"}) {
        SCOPED_TRACE(name);
        const std::string document = R"({"ed25519": {")" + std::string(name) + "\": " + good + "}}";
        EXPECT_EQ(failureOf(verifyDocument(message, document, testKeys())), std::vector<std::string>{nothing});
    }
    const std::vector<TrustedKey> withoutKeys = {{"zundel.v1", std::nullopt}, {"zundel.jvm.v1", std::nullopt}};
    EXPECT_EQ(failureOf(verifyDocument(message, R"({"ed25519": {"zundel.v1": )" + good + "}}", withoutKeys)),
              std::vector<std::string>{
                  "no signature on the document holds up (zundel.v1: the signature does not match the document)"});
}

}  // namespace
}  // namespace zundel
