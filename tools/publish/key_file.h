// Signing key files: an Ed25519 private key as PKCS#8 in PEM form, the same
// bytes that `openssl genpkey -algorithm ed25519` writes, so that keys made by
// either tool serve both.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "channel/signing.h"

namespace zundel::publish {

// "-----BEGIN PRIVATE KEY-----", the base64 of the 48-byte DER structure
// (302e020100300506032b657004220420, then the seed), "-----END PRIVATE KEY-----",
// each line ending in a line feed.
std::string encodePrivateKeyPem(const Ed25519Seed& seed);

// The seed inside a key file's text. Only that exact shape is accepted (three
// lines, which may end in CR LF, and empty lines after them); anything else,
// such as an encrypted key or a key of another algorithm, is refused with an
// error that says what was found.
[[nodiscard]] Result<Ed25519Seed> decodePrivateKeyPem(std::string_view text);

// Writes a new key file: created exclusively (an existing file or link is never
// replaced) with mode 0600.
[[nodiscard]] Status writeKeyFile(const std::filesystem::path& path, const Ed25519Seed& seed);

// Reads a key file and derives its key, signing under `name`.
[[nodiscard]] Result<SigningKey> readKeyFile(const std::filesystem::path& path, std::string name);

// 64 lower-case hexadecimal digits: the form the build settings take.
std::string publicKeyHex(const Ed25519PublicKey& key);

// Overwrites the bytes of a buffer that held key material.
void wipe(std::string& bytes);

}  // namespace zundel::publish
