#include "channel/signing.h"

#include <gcrypt.h>

#include <cstring>
#include <memory>

#include "channel/gcrypt_handles.h"
#include "json/base64.h"
#include "json/crypto_init.h"
#include "json/json_access.h"
#include "json/utf8.h"

namespace zundel {

namespace {

using gcrypt::Context;
using gcrypt::Mpi;
using gcrypt::Sexp;

Error libgcryptError(std::string_view what, gcry_error_t error) {
    return Error(std::string(what)).because(gcry_strerror(error));
}

Result<Sexp> privateKeySexp(const Ed25519Seed& seed) {
    gcry_sexp_t raw = nullptr;
    if (gcry_error_t error = gcry_sexp_build(&raw, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                                             static_cast<int>(seed.size()), seed.data())) {
        return fail(libgcryptError("cannot build an Ed25519 private key", error));
    }
    return Sexp(raw);
}

// The 32 bytes of one token of a signature S-expression.
Result<std::string> tokenBytes(gcry_sexp_t sexp, const char* token) {
    const Sexp found(gcry_sexp_find_token(sexp, token, 0));
    if (!found) return fail(std::string("the signature has no ") + token);
    std::size_t length = 0;
    const char* data = gcry_sexp_nth_data(found.get(), 1, &length);
    if (data == nullptr || length != 32) return fail(std::string("the signature's ") + token + " is not 32 bytes");
    return std::string(data, length);
}

}  // namespace

Result<SigningKey> signingKeyFromSeed(std::string name, const Ed25519Seed& seed) {
    ensureCryptoReady();
    auto privateKey = privateKeySexp(seed);
    if (!privateKey) return fail(std::move(privateKey.error()));
    gcry_ctx_t rawContext = nullptr;
    if (gcry_error_t error = gcry_mpi_ec_new(&rawContext, privateKey->get(), nullptr)) {
        return fail(libgcryptError("cannot derive the Ed25519 public key", error));
    }
    const Context context(rawContext);
    const Mpi point(gcry_mpi_ec_get_mpi("q@eddsa", context.get(), 1));
    if (!point) return fail("cannot derive the Ed25519 public key");
    unsigned int bits = 0;
    const auto* encoded = static_cast<const std::uint8_t*>(gcry_mpi_get_opaque(point.get(), &bits));
    std::size_t length = (bits + 7) / 8;
    // libgcrypt may mark its native point encoding with a leading 0x40.
    if (encoded != nullptr && length == 33 && encoded[0] == 0x40) {
        ++encoded;
        --length;
    }
    if (encoded == nullptr || length != 32) return fail("the derived Ed25519 public key is not 32 bytes");
    SigningKey key{std::move(name), seed, {}};
    std::memcpy(key.publicKey.data(), encoded, 32);
    return key;
}

Result<SigningKey> generateSigningKey(std::string name) {
    ensureCryptoReady();
    for (;;) {
        Ed25519Seed seed;
        gcry_randomize(seed.data(), seed.size(), GCRY_VERY_STRONG_RANDOM);
        auto key = signingKeyFromSeed(name, seed);
        if (!key || ed25519KeyUsable(key->publicKey)) return key;
    }
}

Result<std::string> signEd25519(const SigningKey& key, std::string_view message) {
    if (message.size() > kLongestEd25519Message) {
        return fail("the document is " + std::to_string(message.size()) + " bytes long; Ed25519 signatures here cover at most " +
                    std::to_string(kLongestEd25519Message));
    }
    ensureCryptoReady();
    auto privateKey = privateKeySexp(key.seed);
    if (!privateKey) return fail(std::move(privateKey.error()));
    gcry_sexp_t raw = nullptr;
    if (gcry_error_t error = gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                                             static_cast<int>(message.size()), message.data())) {
        return fail(libgcryptError("cannot build the data to sign", error));
    }
    const Sexp data(raw);
    if (gcry_error_t error = gcry_pk_sign(&raw, data.get(), privateKey->get())) {
        return fail(libgcryptError("Ed25519 signing failed", error));
    }
    const Sexp signature(raw);
    auto r = tokenBytes(signature.get(), "r");
    if (!r) return fail(std::move(r.error()));
    auto s = tokenBytes(signature.get(), "s");
    if (!s) return fail(std::move(s.error()));
    return *r + *s;
}

TrustedKey trustedKeyOf(const SigningKey& key) { return TrustedKey{key.name, key.publicKey}; }

namespace {

Result<Json> signatureMember(std::string_view signedBytes, const std::vector<SigningKey>& keys) {
    Json signatures = Json::object();
    for (const SigningKey& key : keys) {
        if (!checkUtf8(key.name)) return fail("the key name " + key.name + " is not UTF-8");
        auto signature = signEd25519(key, signedBytes);
        if (!signature) return fail(std::move(signature.error()));
        signatures[key.name] = encodeBase64(*signature);
    }
    return signatures;
}

}  // namespace

Result<std::string> makeSignatureDocument(std::string_view signedBytes, const std::vector<SigningKey>& keys) {
    auto signatures = signatureMember(signedBytes, keys);
    if (!signatures) return fail(std::move(signatures.error()));
    Json document = Json::object();
    document["ed25519"] = std::move(*signatures);
    return document.dump();
}

Result<std::string> makeEnvelope(std::string_view manifest, const std::vector<SigningKey>& keys) {
    auto signatures = signatureMember(manifest, keys);
    if (!signatures) return fail(std::move(signatures.error()));
    Json document = Json::object();
    document["ed25519"] = std::move(*signatures);
    document["manifest"] = encodeBase64(manifest);
    return document.dump();
}

}  // namespace zundel
