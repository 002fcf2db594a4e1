// Fixed signing keys under the two trusted names, so that tests make real
// signatures that verify only against these keys, never the built-in ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "channel/signed_document.h"
#include "channel/signing.h"

namespace zundel::test {

// A key whose seed follows from `seedText`, so it is the same on every run.
SigningKey fixedKey(std::string name, std::string_view seedText);

const SigningKey& launcherKey();  // "zundel.v1"
const SigningKey& runtimeKey();   // "zundel.jvm.v1"
// Both, in the built-in table's order.
std::vector<TrustedKey> testKeys();

// The public key of 64 hexadecimal digits (a failure of the test, and a key of
// zeros, when they are not one).
Ed25519PublicKey keyOf(std::string_view hex);

// Bytes from hexadecimal digits (test data only).
std::string fromHex(std::string_view hex);
std::string toHex(std::string_view bytes);

// An envelope signed with the launcher key; a signature document signed with
// `keys`.
std::string envelopeOf(std::string_view manifest);
std::string signatureDocumentOf(std::string_view bytes, const std::vector<SigningKey>& keys);

}  // namespace zundel::test
