#include "channel/signed_document.h"

#include <gcrypt.h>

#include <memory>

#include "base/build_settings.h"
#include "base/fatal.h"
#include "channel/gcrypt_handles.h"
#include "json/base64.h"
#include "json/crypto_init.h"
#include "json/json_access.h"
#include "json/utf8.h"

namespace zundel {

namespace {

using gcrypt::Sexp;

// The order L of the edwards25519 base point, little-endian as signatures
// encode S.
constexpr std::array<std::uint8_t, 32> kGroupOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// RFC 8032 requires S < L. libgcrypt 1.10 does not check it and accepts S + L
// in place of S, so one signature would have several encodings.
bool scalarBelowGroupOrder(std::string_view s) {
    for (std::size_t i = s.size(); i-- > 0;) {
        const auto byte = static_cast<std::uint8_t>(s[i]);
        if (byte != kGroupOrder[i]) return byte < kGroupOrder[i];
    }
    return false;  // equal to L
}

// The field prime p = 2^255 - 19, little-endian.
constexpr Ed25519PublicKey kFieldPrime = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};

// The y coordinates (little-endian) of the eight points of small order: the
// identity (y = 1, order 1), y = -1 (order 2), y = 0 (two points of order 4)
// and y = +-Y (four points of order 8). With such a key A and S = 0, the check
// compares R with -[h]A, itself one of these eight points: trying them all
// forges a signature of any message. The points of lower order also have
// coordinates small enough to be refused below, those of order 8 do not.
constexpr Ed25519PublicKey kSmallOrderY[] = {
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x00},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
};

// a < b for 32-byte little-endian numbers.
bool lessThan(const Ed25519PublicKey& a, const Ed25519PublicKey& b) {
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return false;
}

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

// First the encoding: y must be below p, and not the y of a small-order point
// (that also refuses x = 0 with the sign bit set, which only the points with
// y = 1 and y = -1 have).
// Then libgcrypt 1.10, which aborts the whole process ("mulm_25519: different
// sizes") when it checks that a public key lies on the curve and one of the
// key's affine coordinates occupies fewer machine words than the field: with
// 64-bit words, x or y below 2^192. That covers the points of order 1, 2 and
// 4 once more, and every key with a small y. Such keys are refused here, with
// the bound raised to 2^224 so that it also holds with 32-bit words. A random
// key is refused with a chance of about 2^-30; the key generator of the
// signing helper never hands one out.
bool ed25519KeyUsable(const Ed25519PublicKey& key) {
    // y is the encoding without its top bit (the sign of x), little-endian.
    Ed25519PublicKey encodedY = key;
    encodedY[31] &= 0x7F;
    if (!lessThan(encodedY, kFieldPrime)) return false;
    for (const Ed25519PublicKey& small : kSmallOrderY) {
        if (encodedY == small) return false;
    }
    ensureCryptoReady();
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.size()), key.data()) != 0) {
        return false;
    }
    const Sexp publicKey(raw);
    // Decoding the point (recovering x from y) does not reach the faulty code.
    gcry_ctx_t rawContext = nullptr;
    if (gcry_mpi_ec_new(&rawContext, publicKey.get(), nullptr) != 0) return false;
    const gcrypt::Context context(rawContext);
    const gcrypt::Point point(gcry_mpi_ec_get_point("q", context.get(), 0));
    if (!point) return false;
    const gcrypt::Mpi x(gcry_mpi_new(0));
    const gcrypt::Mpi y(gcry_mpi_new(0));
    const gcrypt::Mpi z(gcry_mpi_new(0));
    gcry_mpi_point_get(x.get(), y.get(), z.get(), point.get());
    // Decoding gives affine coordinates (z = 1).
    if (gcry_mpi_cmp_ui(z.get(), 1) != 0) return false;
    return gcry_mpi_get_nbits(x.get()) > 224 && gcry_mpi_get_nbits(y.get()) > 224;
}

bool verifyEd25519(const Ed25519PublicKey& key, std::string_view message, std::string_view signature) {
    if (signature.size() != 64) return false;
    const std::string_view r = signature.substr(0, 32);
    const std::string_view s = signature.substr(32);
    if (!scalarBelowGroupOrder(s)) return false;
    if (!ed25519KeyUsable(key)) return false;
    if (message.size() > kLongestEd25519Message) return false;
    // Everything else is libgcrypt's. Checked here: it refuses key encodings
    // whose y is not below the field prime, and compares R byte for byte with
    // the canonical encoding of the point it computes, so a non-canonical R
    // fails too. The public key enters the hash in its canonical encoding.
    ensureCryptoReady();
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.size()), key.data()) != 0) {
        return false;
    }
    const Sexp publicKey(raw);
    if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0) {
        return false;
    }
    const Sexp data(raw);
    if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", static_cast<int>(r.size()), r.data(),
                        static_cast<int>(s.size()), s.data()) != 0) {
        return false;
    }
    const Sexp signatureValue(raw);
    return gcry_pk_verify(signatureValue.get(), data.get(), publicKey.get()) == 0;
}

Status verifyDocument(std::string_view signedBytes, std::string_view signatureDocument,
                      const std::vector<TrustedKey>& keys) {
    if (auto utf8 = checkUtf8(signatureDocument); !utf8) {
        return fail(std::move(utf8.error()).context("the signature document is not UTF-8"));
    }
    auto document = parseJson(signatureDocument);
    if (!document) return fail(std::move(document.error()).context("the signature document is not JSON"));
    auto signatures = requireObject(*document, "ed25519");
    if (!signatures) return fail(std::move(signatures.error()));

    std::string failures;
    for (const TrustedKey& key : keys) {
        const auto member = (*signatures)->find(key.name);
        if (member == (*signatures)->end()) continue;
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
    if (auto utf8 = checkUtf8(envelope); !utf8) {
        return fail(std::move(utf8.error()).context("the envelope is not UTF-8"));
    }
    auto document = parseJson(envelope);
    if (!document) return fail(std::move(document.error()).context("the envelope is not JSON"));
    auto encoded = requireString(*document, "manifest");
    if (!encoded) return fail(std::move(encoded.error()));
    auto manifest = decodeBase64(*encoded);
    if (!manifest) return fail(std::move(manifest.error()).context("the manifest inside the envelope is not base64"));
    if (auto verified = verifyDocument(*manifest, envelope, keys); !verified) return fail(std::move(verified.error()));
    return std::move(*manifest);
}

}  // namespace zundel
