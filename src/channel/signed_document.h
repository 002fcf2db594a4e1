// Signed documents: the keys this build trusts, the signature document (JSON
// carrying Ed25519 signatures of other bytes under key names) and the envelope
// (a signature document that carries the signed bytes too, base64-encoded in
// its "manifest" member).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zundel {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

struct TrustedKey {
    // The member name under which signatures made with this key are looked up.
    std::string name;
    // The RFC 8032 encoding of the key; none when the build has no key for this
    // name, and then no signature under the name ever verifies.
    std::optional<Ed25519PublicKey> publicKey;
};

// The keys built into the program, in table order: "zundel.v1", then
// "zundel.jvm.v1".
const std::vector<TrustedKey>& trustedKeys();

// Reads 64 hexadecimal digits into a key; none for anything else.
std::optional<Ed25519PublicKey> parsePublicKeyHex(std::string_view hex);

// False for keys nothing may verify under: encodings that are not canonical
// (y not below the field prime, or x = 0 with its sign bit set), the eight
// points of small order (under which anyone could forge a signature of any
// message), encodings that are no point at all, and points outside the
// subgroup of prime order that every real key lies in.
bool ed25519KeyUsable(const Ed25519PublicKey& key);

// A built-in key from its build setting: 64 hexadecimal digits, or empty for
// none. Fails with "the built-in key {name} is not 64 hexadecimal digits" or
// "the built-in key {name} is not a usable Ed25519 public key".
[[nodiscard]] Result<TrustedKey> trustedKeyFromHex(std::string name, std::string_view hex);

// Ed25519 (RFC 8032, PureEdDSA with SHA-512) over `message` exactly as given,
// of any length. False for a signature that is not 64 bytes, whose S half is
// not below the group order, whose R half is not canonical or of small order,
// or that does not verify, and for a key that is not usable.
bool verifyEd25519(const Ed25519PublicKey& key, std::string_view message, std::string_view signature);

// Checks that `signatureDocument` carries, under the name of one of `keys`, a
// valid signature of `signedBytes`. The keys are tried in order and the first
// one that verifies ends the check.
[[nodiscard]] Status verifyDocument(std::string_view signedBytes, std::string_view signatureDocument,
                                    const std::vector<TrustedKey>& keys = trustedKeys());

// The bytes carried in an envelope, once their signature has been checked with
// the whole envelope as the signature document. They are not yet known to be
// text.
[[nodiscard]] Result<std::string> openEnvelope(std::string_view envelope,
                                               const std::vector<TrustedKey>& keys = trustedKeys());

}  // namespace zundel
