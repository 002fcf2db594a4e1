#include "publish/key_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "formats/base64.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "publish/output_files.h"

namespace zundel::publish {

namespace {

constexpr std::string_view kBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END PRIVATE KEY-----";
// PKCS#8 PrivateKeyInfo: version 0, algorithm 1.3.101.112 (Ed25519) without
// parameters, and the private key as an OCTET STRING holding an OCTET STRING of
// 32 bytes. The seed follows.
constexpr std::string_view kDerPrefix("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16);
constexpr std::size_t kDerSize = kDerPrefix.size() + 32;
// Key files are tiny; anything much larger is something else.
constexpr std::size_t kKeyFileLimit = 64 * 1024;

std::string hexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::unexpected<Error> notAKey(std::string what) {
    return fail(Error("the file is not an unencrypted Ed25519 private key").because(std::move(what)));
}

}  // namespace

void wipe(std::string& bytes) {
    volatile char* data = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) data[i] = 0;
    bytes.clear();
}

std::string encodePrivateKeyPem(const Ed25519Seed& seed) {
    std::string der(kDerPrefix);
    der.append(reinterpret_cast<const char*>(seed.data()), seed.size());
    std::string body = encodeBase64(der);
    std::string text = std::string(kBegin) + "\n" + body + "\n" + std::string(kEnd) + "\n";
    wipe(der);
    wipe(body);
    return text;
}

Result<Ed25519Seed> decodePrivateKeyPem(std::string_view text) {
    const std::vector<std::string_view> lines = linesOf(text);
    if (lines.empty() || lines.front() != kBegin) {
        if (!lines.empty() && lines.front().starts_with("-----BEGIN ")) {
            return notAKey("it holds \"" + std::string(lines.front()) + "\" where \"" + std::string(kBegin) +
                           "\" belongs");
        }
        return notAKey("its first line is not \"" + std::string(kBegin) + "\"");
    }
    const auto end = std::find(lines.begin() + 1, lines.end(), kEnd);
    if (end == lines.end()) return notAKey("it has no line \"" + std::string(kEnd) + "\"");
    if (std::any_of(end + 1, lines.end(), [](std::string_view line) { return !line.empty(); })) {
        return notAKey("there is text after \"" + std::string(kEnd) + "\"");
    }
    std::string body;
    for (auto line = lines.begin() + 1; line != end; ++line) {
        if (line->empty() || line->size() > 64) return notAKey("its body is not base64 lines of a PEM file");
        body += *line;
    }
    auto der = decodeBase64(body);
    wipe(body);
    if (!der) return notAKey("its body is not base64: " + der.error().logText());
    if (der->size() != kDerSize || !der->starts_with(kDerPrefix)) {
        const std::string found = hexOf(std::string_view(*der).substr(0, kDerPrefix.size()));
        const std::size_t size = der->size();
        wipe(*der);
        return notAKey("expected " + std::to_string(kDerSize) + " bytes beginning " + hexOf(kDerPrefix) +
                       ", found " + std::to_string(size) + " bytes beginning " + found);
    }
    // 48 bytes make exactly one line of 64 characters.
    if (end != lines.begin() + 2) {
        wipe(*der);
        return notAKey("its body is not the one base64 line of a 48-byte key");
    }
    Ed25519Seed seed;
    std::memcpy(seed.data(), der->data() + kDerPrefix.size(), seed.size());
    wipe(*der);
    return seed;
}

Status writeKeyFile(const std::filesystem::path& path, const Ed25519Seed& seed) {
    std::string text = encodePrivateKeyPem(seed);
    auto written = createPrivateFile(path, text);
    wipe(text);
    return written;
}

Result<SigningKey> readKeyFile(const std::filesystem::path& path, std::string name) {
    const std::string context = "reading the key " + platform::pathText(path);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return fail(Error(context).because(platform::errorText(error)));
    if (size > kKeyFileLimit) return fail(Error(context).because("the file is far too large for a key"));
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())) || in.gcount() != static_cast<std::streamsize>(text.size())) {
        return fail(Error(context).because("the file cannot be read"));
    }
    auto seed = decodePrivateKeyPem(text);
    wipe(text);
    if (!seed) return fail(std::move(seed.error()).context(context));
    auto key = signingKeyFromSeed(std::move(name), *seed);
    seed->fill(0);
    if (!key) return fail(std::move(key.error()).context(context));
    if (!ed25519KeyUsable(key->publicKey)) {
        return fail(Error(context).because("the program cannot check signatures made with this key; make another"));
    }
    return key;
}

std::string publicKeyHex(const Ed25519PublicKey& key) {
    return hexOf(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

}  // namespace zundel::publish
