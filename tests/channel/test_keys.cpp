/*
 * Makes the keys and signed documents that the channel tests work with. A key starts as a seed
 * text, is hashed to a seed and turned into a signing key once; the envelope and signature helpers
 * then sign with such keys. Helpers that cannot deliver throw, so a broken setup ends the test
 * instead of passing as a result.
 */
#include "channel/test_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "digest/sha256.h"

namespace zundel::test {

SigningKey fixedKey(std::string name, std::string_view seedText) {
    Ed25519Seed seed;
    // A SHA-256 digest and an Ed25519 seed are both 32 bytes, so a text of any length fills the
    // seed exactly.
    const auto digest = sha256(seedText);
    std::memcpy(seed.data(), digest.bytes().data(), seed.size());
    auto key = signingKeyFromSeed(std::move(name), seed);
    if (!key) throw std::runtime_error(key.error().logText());
    return *key;
}

const SigningKey& launcherKey() {
    // Built on the first call and kept until the program ends, so the reference stays valid.
    static const SigningKey key = fixedKey("zundel.v1", "launcher test key");
    return key;
}

const SigningKey& runtimeKey() {
    static const SigningKey key = fixedKey("zundel.jvm.v1", "runtime test key");
    return key;
}

std::vector<TrustedKey> testKeys() { return {trustedKeyOf(launcherKey()), trustedKeyOf(runtimeKey())}; }

Ed25519PublicKey keyOf(std::string_view hex) {
    auto key = parsePublicKeyHex(hex);
    // ADD_FAILURE lets the function go on and return a value, which ASSERT macros cannot do here.
    if (!key) ADD_FAILURE() << "bad key in test: " << hex;
    return key.value_or(Ed25519PublicKey{});
}

std::string fromHex(std::string_view hex) {
    std::string bytes;
    // Works in pairs; an odd last digit is dropped, so "abc" gives the single byte 0xab.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

std::string toHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (char c : bytes) {
        // Plain char may be signed, and without the cast a byte such as 0xed could give a negative
        // index.
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

std::string envelopeOf(std::string_view manifest) {
    auto envelope = makeEnvelope(manifest, {launcherKey()});
    if (!envelope) throw std::runtime_error(envelope.error().logText());
    return *envelope;
}

std::string signatureDocumentOf(std::string_view bytes, const std::vector<SigningKey>& keys) {
    auto document = makeSignatureDocument(bytes, keys);
    if (!document) throw std::runtime_error(document.error().logText());
    return *document;
}

}  // namespace zundel::test
