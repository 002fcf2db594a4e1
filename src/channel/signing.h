// Making what the signature check accepts: Ed25519 keys, signatures, signature
// documents and envelopes. Used by the publisher tool and by tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "channel/signed_document.h"

namespace zundel {

using Ed25519Seed = std::array<std::uint8_t, 32>;

struct SigningKey {
    // The member name under which its signatures go.
    std::string name;
    // The RFC 8032 private key: 32 bytes from which everything else follows.
    Ed25519Seed seed;
    Ed25519PublicKey publicKey;
};

// A fresh key from the system's random source (through libsodium). Keys that the
// signature check would not accept (see `ed25519KeyUsable`) are never given.
[[nodiscard]] Result<SigningKey> generateSigningKey(std::string name);

// The key belonging to a known seed.
[[nodiscard]] Result<SigningKey> signingKeyFromSeed(std::string name, const Ed25519Seed& seed);

// The 64-byte Ed25519 signature (R then S) of `message`, of any length. Fails
// when `key`'s public key is not the one its seed gives.
[[nodiscard]] Result<std::string> signEd25519(const SigningKey& key, std::string_view message);

// What a verifier needs to know of the key.
TrustedKey trustedKeyOf(const SigningKey& key);

// A signature document: {"ed25519": {name: base64 signature, ...}} with one
// signature of `signedBytes` per key.
[[nodiscard]] Result<std::string> makeSignatureDocument(std::string_view signedBytes,
                                                        const std::vector<SigningKey>& keys);

// An envelope: {"ed25519": {...}, "manifest": base64 of `manifest`} with one
// signature of `manifest` per key.
[[nodiscard]] Result<std::string> makeEnvelope(std::string_view manifest, const std::vector<SigningKey>& keys);

}  // namespace zundel
