#include "channel/signed_document.h"

#include <sodium.h>

#include "base/build_settings.h"
#include "base/fatal.h"
#include "base/try.h"
#include "formats/base64.h"
#include "formats/json_access.h"
#include "formats/utf8.h"

namespace zundel {

namespace {

std::string joinNames(const std::vector<TrustedKey>& keys) {
    std::string names;
    for (const TrustedKey& key : keys) {
        if (!names.empty()) names += ", ";
        names += key.name;
    }
    return names;
}

}  // namespace

std::optional<Ed25519PublicKey> parsePublicKeyHex(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() != 64) return std::nullopt;
    Ed25519PublicKey key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return key;
}

Result<TrustedKey> trustedKeyFromHex(std::string name, std::string_view hex) {
    TrustedKey key{std::move(name), std::nullopt};
    if (hex.empty()) return key;
    key.publicKey = parsePublicKeyHex(hex);
    if (!key.publicKey) return fail("the built-in key " + key.name + " is not 64 hexadecimal digits");
    if (!ed25519KeyUsable(*key.publicKey)) {
        return fail("the built-in key " + key.name + " is not a usable Ed25519 public key");
    }
    return key;
}

const std::vector<TrustedKey>& trustedKeys() {
    static const std::vector<TrustedKey> keys = [] {
        // A build with a key that nothing could be checked against, or that
        // would let anyone forge signatures, must not run at all.
        auto builtIn = [](std::string name, std::string_view hex) {
            auto key = trustedKeyFromHex(std::move(name), hex);
            if (!key) fatal(key.error().outermost());
            return std::move(*key);
        };
        return std::vector<TrustedKey>{builtIn("zundel.v1", settings::kLauncherKeyHex),
                                       builtIn("zundel.jvm.v1", settings::kRuntimeKeyHex)};
    }();
    return keys;
}

// Checking keys and signatures runs libsodium's Ed25519 and SHA-512 code,
// which needs nothing sodium_init sets up (it picks the fastest code for other
// primitives and opens the random source). Not calling it here keeps those
// primitives out of the program, which only ever verifies; signing
// (signing.cpp) starts the library first.
bool ed25519KeyUsable(const Ed25519PublicKey& key) {
    return crypto_core_ed25519_is_valid_point(key.data()) == 1;
}

bool verifyEd25519(const Ed25519PublicKey& key, std::string_view message, std::string_view signature) {
    if (signature.size() != crypto_sign_BYTES) return false;
    if (!ed25519KeyUsable(key)) return false;
    // libsodium's check is RFC 8032's strict one: S below the group order, R
    // and the key canonical and not of small order, and R compared byte for
    // byte with the encoding of the point it computes.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key.data()) == 0;
}

Status verifyDocument(std::string_view signedBytes, std::string_view signatureDocument,
                      const std::vector<TrustedKey>& keys) {
    ZUNDEL_TRY_CONTEXT(checkUtf8(signatureDocument), "the signature document is not UTF-8");
    auto document = ZUNDEL_TRY_CONTEXT(parseJson(signatureDocument), "the signature document is not JSON");
    auto signatures = ZUNDEL_TRY(requireObject(document, "ed25519"));

    std::string failures;
    for (const TrustedKey& key : keys) {
        const auto member = signatures->find(key.name);
        if (member == signatures->end()) continue;
        std::string_view failure;
        if (!member->second.is_string()) {
            failure = "the signature is not a string";
        } else if (auto signature = decodeBase64(member->second.get_ref<const std::string&>()); !signature) {
            failure = "the signature is not base64";
        } else if (signature->size() != 64) {
            failure = "the signature is not an ed25519 signature";
        } else if (key.publicKey && verifyEd25519(*key.publicKey, signedBytes, *signature)) {
            return {};
        } else {
            failure = "the signature does not match the document";
        }
        if (!failures.empty()) failures += "; ";
        failures += key.name;
        failures += ": ";
        failures += failure;
    }
    if (!failures.empty()) return fail("no signature on the document holds up (" + failures + ")");
    return fail("the signature document carries nothing for any key this build holds (" + joinNames(keys) + ")");
}

Result<std::string> openEnvelope(std::string_view envelope, const std::vector<TrustedKey>& keys) {
    ZUNDEL_TRY_CONTEXT(checkUtf8(envelope), "the envelope is not UTF-8");
    auto document = ZUNDEL_TRY_CONTEXT(parseJson(envelope), "the envelope is not JSON");
    auto encoded = ZUNDEL_TRY(requireString(document, "manifest"));
    auto manifest = ZUNDEL_TRY_CONTEXT(decodeBase64(encoded), "the manifest inside the envelope is not base64");
    ZUNDEL_TRY(verifyDocument(manifest, envelope, keys));
    return manifest;
}

}  // namespace zundel
