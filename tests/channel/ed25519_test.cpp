// Ed25519 itself: RFC 8032 vectors, tampering, the S < L rule, keys that must
// not crash the library, and signing.
#include <gtest/gtest.h>

#include <random>

#include "channel/group_order.h"
#include "channel/signed_document.h"
#include "channel/signing.h"
#include "channel/test_keys.h"

namespace zundel {
namespace {

using test::fromHex;
using test::keyOf;
using test::toHex;

struct Vector {
    const char* secret;
    const char* publicKey;
    const char* message;
    const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, Rfc8032VectorsVerify) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.publicKey);
        EXPECT_TRUE(verifyEd25519(keyOf(v.publicKey), fromHex(v.message), fromHex(v.signature)));
    }
}

TEST(Ed25519, SigningReproducesTheVectors) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.publicKey);
        Ed25519Seed seed;
        const std::string secret = fromHex(v.secret);
        std::copy(secret.begin(), secret.end(), seed.begin());
        auto key = signingKeyFromSeed("k", seed);
        ASSERT_TRUE(key.has_value()) << key.error().logText();
        EXPECT_EQ(key->publicKey, keyOf(v.publicKey));
        auto signature = signEd25519(*key, fromHex(v.message));
        ASSERT_TRUE(signature.has_value()) << signature.error().logText();
        EXPECT_EQ(toHex(*signature), v.signature);
    }
}

// Every single-bit change of R, S, the key or the message breaks the signature.
TEST(Ed25519, EveryBitFlipFails) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.publicKey);
        const Ed25519PublicKey key = keyOf(v.publicKey);
        const std::string message = fromHex(v.message);
        const std::string signature = fromHex(v.signature);
        for (std::size_t bit = 0; bit < 512; ++bit) {  // R is bits 0-255, S bits 256-511
            std::string flipped = signature;
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            ASSERT_FALSE(verifyEd25519(key, message, flipped)) << "signature bit " << bit;
        }
        for (std::size_t bit = 0; bit < 256; ++bit) {
            Ed25519PublicKey flipped = key;
            flipped[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
            ASSERT_FALSE(verifyEd25519(flipped, message, signature)) << "key bit " << bit;
        }
        for (std::size_t bit = 0; bit < 8 * message.size(); ++bit) {
            std::string flipped = message;
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            ASSERT_FALSE(verifyEd25519(key, flipped, signature)) << "message bit " << bit;
        }
        // One byte more or less of the message.
        EXPECT_FALSE(verifyEd25519(key, message + '\0', signature));
        if (!message.empty()) {
            EXPECT_FALSE(verifyEd25519(key, message.substr(1), signature));
        }
    }
}

// S + L is the same scalar modulo L; libgcrypt on its own accepts it. RFC 8032
// requires S < L, which makes signatures non-malleable.
TEST(Ed25519, ScalarNotBelowTheGroupOrderIsRefused) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.publicKey);
        const std::string signature = fromHex(v.signature);
        const std::string r = signature.substr(0, 32);
        const std::string s = signature.substr(32);
        const std::string sPlusL = test::addLittleEndian(s, test::kGroupOrder);
        ASSERT_LT(static_cast<std::uint8_t>(sPlusL[31]), 0x20);  // still fits: a real candidate
        EXPECT_FALSE(verifyEd25519(keyOf(v.publicKey), fromHex(v.message), r + sPlusL));
        EXPECT_FALSE(verifyEd25519(keyOf(v.publicKey), fromHex(v.message), r + test::kGroupOrder));
        EXPECT_FALSE(verifyEd25519(keyOf(v.publicKey), fromHex(v.message), r + std::string(32, '\xff')));
    }
}

TEST(Ed25519, WrongLengthsFail) {
    const Vector& v = kVectors[1];
    const std::string signature = fromHex(v.signature);
    EXPECT_FALSE(verifyEd25519(keyOf(v.publicKey), fromHex(v.message), signature.substr(0, 63)));
    EXPECT_FALSE(verifyEd25519(keyOf(v.publicKey), fromHex(v.message), signature + '\0'));
    EXPECT_FALSE(verifyEd25519(keyOf(v.publicKey), fromHex(v.message), ""));
}

// Keys that are no valid point, small-order points, encodings with y not below
// the field prime, points with a small-order part, and keys with a small
// coordinate (several of which made an earlier signature library abort the
// process) all verify nothing, and return normally. Of them, only a point of
// prime order is a usable key, however small its coordinate.
TEST(Ed25519, HostileKeysVerifyNothing) {
    struct Key {
        const char* what;
        const char* hex;
        bool usable;
    };
    const Key keys[] = {
        {"all zero (y = 0)", "0000000000000000000000000000000000000000000000000000000000000000", false},
        {"identity (y = 1)", "0100000000000000000000000000000000000000000000000000000000000000", false},
        {"identity, x sign set", "0100000000000000000000000000000000000000000000000000000000000080", false},
        {"order 2 (y = -1)", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
        {"y = 2^64, a point of prime order", "0000000000000000010000000000000000000000000000000000000000000000", true},
        {"y just below 2^224, no point", "ffffffffffffffffffffffffffffffffffffffffffffffffffffff0000000000", false},
        {"y = p (not canonical)", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
        {"y = p + 1 (the identity again)", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
        {"all ones", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
        // The first vector's key plus the point of order 2: (-x, -y).
        {"a real key plus a point of order 2", "16a567fe7d4ef5482ab4012c369bf8c5f11e8d0c2559dcda50fde59708f8aee5", false},
    };
    // The identity key with R = identity and S = 0 is the classic "verifies
    // everything" case; also try a real signature.
    const std::string identityForgery = fromHex("01") + std::string(31, '\0') + std::string(32, '\0');
    for (const Key& key : keys) {
        SCOPED_TRACE(key.what);
        EXPECT_EQ(ed25519KeyUsable(keyOf(key.hex)), key.usable);
        EXPECT_FALSE(verifyEd25519(keyOf(key.hex), "message", identityForgery));
        EXPECT_FALSE(verifyEd25519(keyOf(key.hex), fromHex(kVectors[0].message), fromHex(kVectors[0].signature)));
    }
    for (const Vector& v : kVectors) EXPECT_TRUE(ed25519KeyUsable(keyOf(v.publicKey)));
}

TEST(Ed25519, ParsePublicKeyHex) {
    EXPECT_EQ(parsePublicKeyHex(kVectors[0].publicKey), keyOf(kVectors[0].publicKey));
    EXPECT_EQ(parsePublicKeyHex("D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A"),
              keyOf(kVectors[0].publicKey));
    EXPECT_FALSE(parsePublicKeyHex("").has_value());
    EXPECT_FALSE(parsePublicKeyHex(std::string(63, 'a')).has_value());
    EXPECT_FALSE(parsePublicKeyHex(std::string(65, 'a')).has_value());
    EXPECT_FALSE(parsePublicKeyHex(std::string(63, 'a') + "g").has_value());
}

// Random keys and messages: what is signed verifies; any single bit changed in
// the message, the signature or the key does not.
TEST(Ed25519, RandomizedSignAndTamper) {
    std::mt19937 random(8032);
    for (int round = 0; round < 300; ++round) {
        Ed25519Seed seed;
        for (auto& byte : seed) byte = static_cast<std::uint8_t>(random());
        auto key = signingKeyFromSeed("k", seed);
        ASSERT_TRUE(key.has_value());
        std::string message(random() % 200, '\0');
        for (char& c : message) c = static_cast<char>(random());
        auto signature = signEd25519(*key, message);
        ASSERT_TRUE(signature.has_value());
        ASSERT_EQ(signature->size(), 64u);
        ASSERT_TRUE(verifyEd25519(key->publicKey, message, *signature)) << round;

        std::string badSignature = *signature;
        const std::size_t signatureBit = random() % 512;
        badSignature[signatureBit / 8] = static_cast<char>(badSignature[signatureBit / 8] ^ (1 << (signatureBit % 8)));
        ASSERT_FALSE(verifyEd25519(key->publicKey, message, badSignature)) << round;

        Ed25519PublicKey badKey = key->publicKey;
        const std::size_t keyBit = random() % 256;
        badKey[keyBit / 8] ^= static_cast<std::uint8_t>(1 << (keyBit % 8));
        ASSERT_FALSE(verifyEd25519(badKey, message, *signature)) << round;

        if (!message.empty()) {
            std::string badMessage = message;
            const std::size_t messageBit = random() % (8 * message.size());
            badMessage[messageBit / 8] = static_cast<char>(badMessage[messageBit / 8] ^ (1 << (messageBit % 8)));
            ASSERT_FALSE(verifyEd25519(key->publicKey, badMessage, *signature)) << round;
        }
    }
}

TEST(Ed25519, GeneratedKeysAreFreshAndWork) {
    auto first = generateSigningKey("a");
    auto second = generateSigningKey("b");
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(first->seed, second->seed);
    EXPECT_NE(first->publicKey, second->publicKey);
    EXPECT_TRUE(ed25519KeyUsable(first->publicKey));
    auto signature = signEd25519(*first, "text");
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(verifyEd25519(first->publicKey, "text", *signature));
    EXPECT_FALSE(verifyEd25519(second->publicKey, "text", *signature));
}

}  // namespace
}  // namespace zundel

