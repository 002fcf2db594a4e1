/*
 * Derives Ed25519 key pairs from 32-byte seeds, signs bytes with them through libsodium and packs
 * the base64 signatures into JSON text. Both document makers go through signatureMember, which
 * calls signEd25519 once per key and stops at the first failure, so no partly signed document is
 * returned. The functions that call libsodium directly run ensureSodiumReady first. Expanded
 * secret keys live in local SecretKey objects, while the seed stays in the caller's SigningKey.
 */
#include "channel/signing.h"

#include <sodium.h>

#include "base/try.h"
#include "channel/sodium_ready.h"
#include "formats/base64.h"
#include "formats/json_access.h"
#include "formats/utf8.h"

namespace zundel {

namespace {

// libsodium's secret key: the seed followed by the public key. Wiped when it
// goes out of scope.
struct SecretKey {
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> bytes{};
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

}  // namespace

Result<SigningKey> signingKeyFromSeed(std::string name, const Ed25519Seed& seed) {
    ensureSodiumReady();
    // The public key starts as zeros and is filled in by the derivation below.
    SigningKey key{std::move(name), seed, {}};
    SecretKey secret;
    if (crypto_sign_seed_keypair(key.publicKey.data(), secret.bytes.data(), seed.data()) != 0) {
        return fail("cannot derive the Ed25519 public key");
    }
    return key;
}

Result<SigningKey> generateSigningKey(std::string name) {
    ensureSodiumReady();
    // The name is copied into each attempt, since another round may need it. Only the local seed
    // is wiped; the returned key carries its own copy.
    for (;;) {
        Ed25519Seed seed;
        randombytes_buf(seed.data(), seed.size());
        auto key = signingKeyFromSeed(name, seed);
        sodium_memzero(seed.data(), seed.size());
        // A failed derivation ends the loop just as a usable key does; only an unusable public key
        // leads to another draw.
        if (!key || ed25519KeyUsable(key->publicKey)) return key;
    }
}

Result<std::string> signEd25519(const SigningKey& key, std::string_view message) {
    ensureSodiumReady();
    // The secret key is derived from the seed again rather than put together
    // from the record's two halves, which nothing ties to each other.
    SecretKey secret;
    Ed25519PublicKey publicKey;
    if (crypto_sign_seed_keypair(publicKey.data(), secret.bytes.data(), key.seed.data()) != 0) {
        return fail("cannot derive the Ed25519 secret key");
    }
    // Without this check the signature could belong to a different public key from the one
    // trustedKeyOf hands to verifiers.
    if (publicKey != key.publicKey) return fail("the key " + key.name + " does not belong to its seed");
    std::string signature(crypto_sign_BYTES, '\0');
    // The null argument declines the signature length, which is fixed at crypto_sign_BYTES.
    if (crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secret.bytes.data()) != 0) {
        return fail("Ed25519 signing failed");
    }
    return signature;
}

TrustedKey trustedKeyOf(const SigningKey& key) { return TrustedKey{key.name, key.publicKey}; }

namespace {

[[nodiscard]] Result<Json> signatureMember(std::string_view signedBytes, const std::vector<SigningKey>& keys) {
    Json signatures = Json::object();
    for (const SigningKey& key : keys) {
        if (!checkUtf8(key.name)) return fail("the key name " + key.name + " is not UTF-8");
        auto signature = ZUNDEL_TRY(signEd25519(key, signedBytes));
        // Two keys with the same name share one member, so the later signature replaces the
        // earlier. An empty key list gives an empty object.
        signatures[key.name] = encodeBase64(signature);
    }
    return signatures;
}

}  // namespace

Result<std::string> makeSignatureDocument(std::string_view signedBytes, const std::vector<SigningKey>& keys) {
    auto signatures = ZUNDEL_TRY(signatureMember(signedBytes, keys));
    Json document = Json::object();
    document["ed25519"] = std::move(signatures);
    return document.dump();
}

Result<std::string> makeEnvelope(std::string_view manifest, const std::vector<SigningKey>& keys) {
    auto signatures = ZUNDEL_TRY(signatureMember(manifest, keys));
    Json document = Json::object();
    document["ed25519"] = std::move(signatures);
    // The signatures cover the raw manifest bytes, not this base64 text, so a reader has to decode
    // before verifying.
    document["manifest"] = encodeBase64(manifest);
    return document.dump();
}

}  // namespace zundel
