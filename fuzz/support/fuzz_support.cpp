/*
 * Gives the fuzz targets fixed signing keys, signatures to plant in their inputs, reference
 * answers to compare with, and a way to report a broken property. expectedOpenEnvelope decodes the
 * inner bytes, then passes them with the whole envelope to expectedVerifyDocument, which signs
 * them again with each fixed key and compares. fillSignatures draws on the same keys, so planted
 * signatures can reach that comparison. The keys are built on first use and then shared. A failure
 * to make a key or a signature goes to violated, which ends the process.
 */
#include "support/fuzz_support.h"

#include <cstring>

#include "digest/sha256.h"

namespace zundel::fuzz {

// Never returns: abort is what makes the fuzzer record the input as a crash. fixedKey and sign
// rely on this, since they dereference their result right after calling it.
void violated(const char* what, const char* file, int line, const std::string& details) {
    std::fprintf(stderr, "\nfuzz property violated at %s:%d\n  %s\n", file, line, what);
    if (!details.empty()) std::fprintf(stderr, "    actual:   %s\n", details.c_str());
    std::fflush(stderr);
    std::abort();
}

// Escapes quotes, backslashes and everything outside printable ASCII, so texts that differ in
// invisible bytes look different in a report. The bytes a, quote, newline come out as "a\"\x0a".
std::string describe(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        // A signed char would make 0xC3 negative and its shifted value a negative index. As
        // unsigned it splits into 12 and 3, giving \xc3.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out + "\"";
}
std::string describe(const std::string& text) { return describe(std::string_view(text)); }
// Without this overload a C string would pick the bool one, because pointer to bool is a standard
// conversion and beats building a string_view.
std::string describe(const char* text) { return describe(std::string_view(text)); }
std::string describe(bool value) { return value ? "true" : "false"; }
// Each integer type has its own overload, since a type without an exact match could be ambiguous
// between the others.
std::string describe(long long value) { return std::to_string(value); }
std::string describe(unsigned long long value) { return std::to_string(value); }
std::string describe(long value) { return std::to_string(value); }
std::string describe(unsigned long value) { return std::to_string(value); }
std::string describe(int value) { return std::to_string(value); }
std::string describe(unsigned value) { return std::to_string(value); }
std::string describe(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const std::string& text : texts) {
        // A described text has at least its two quotes, so a length above 1 means an item is
        // already there and a comma is due.
        if (out.size() > 1) out += ", ";
        out += describe(text);
    }
    return out + "]";
}

namespace {

// The seed is the SHA-256 of a fixed text, so each run has the same key and a saved input behaves
// the same when replayed.
SigningKey fixedKey(std::string name, std::string_view seedText) {
    Ed25519Seed seed;
    const auto digest = sha256(seedText);
    std::memcpy(seed.data(), digest.bytes().data(), seed.size());
    auto key = signingKeyFromSeed(std::move(name), seed);
    if (!key) violated("a fixed signing key can be made", __FILE__, __LINE__, key.error().logText());
    return *key;
}

}  // namespace

// The name is the member looked up under "ed25519", and it is also written out in the last message
// of expectedVerifyDocument, so both must change together.
const SigningKey& launcherKey() {
    static const SigningKey key = fixedKey("zundel.v1", "fuzz launcher key");
    return key;
}

const SigningKey& runtimeKey() {
    static const SigningKey key = fixedKey("zundel.jvm.v1", "fuzz runtime key");
    return key;
}

const std::vector<TrustedKey>& keys() {
    static const std::vector<TrustedKey> table = {trustedKeyOf(launcherKey()), trustedKeyOf(runtimeKey())};
    return table;
}

std::string sign(const SigningKey& key, std::string_view message) {
    auto signature = signEd25519(key, message);
    if (!signature) violated("signing works", __FILE__, __LINE__, signature.error().logText());
    return *signature;
}

std::string chainOf(const Error& error) { return error.logText(); }

}  // namespace zundel::fuzz

#include "formats/base64.h"
#include "formats/json_access.h"
#include "formats/utf8.h"

namespace zundel::fuzz {

// Returns nothing when the document holds up, otherwise the expected message. One good signature
// is enough, even after a bad one from the other key.
std::optional<std::string> expectedVerifyDocument(std::string_view signedBytes, std::string_view document) {
    if (!checkUtf8(document)) return "the signature document is not UTF-8";
    const auto parsed = parseJson(document);
    if (!parsed) return "the signature document is not JSON";
    if (!parsed->is_object()) return "manifest is not an object";
    const auto& top = parsed->get_ref<const JsonObject&>();
    const auto signatures = top.find("ed25519");
    if (signatures == top.end()) return "manifest has no ed25519";
    if (!signatures->second.is_object()) return "ed25519 has the wrong type";
    const auto& members = signatures->second.get_ref<const JsonObject&>();
    std::string failures;
    for (const SigningKey* key : {&launcherKey(), &runtimeKey()}) {
        const auto member = members.find(key->name);
        // A key without an entry is passed over and is not a failure. Entries under other names
        // are never looked at.
        if (member == members.end()) continue;
        std::string failure;
        if (!member->second.is_string()) {
            failure = "the signature is not a string";
        } else if (auto bytes = decodeBase64(member->second.get_ref<const std::string&>()); !bytes) {
            failure = "the signature is not base64";
        } else if (bytes->size() != 64) {
            failure = "the signature is not an ed25519 signature";
        } else if (*bytes == sign(*key, signedBytes)) {
            // Comparing bytes can stand in for verifying because Ed25519 signing is deterministic:
            // the same key and message give the same 64 bytes. Any altered form, even one built by
            // arithmetic on the signature, counts as a mismatch.
            return std::nullopt;
        } else {
            failure = "the signature does not match the document";
        }
        // Failures are joined in key order, for example "zundel.v1: the signature is not base64;
        // zundel.jvm.v1: the signature does not match the document".
        failures += (failures.empty() ? "" : "; ") + key->name + ": " + failure;
    }
    if (!failures.empty()) return "no signature on the document holds up (" + failures + ")";
    return std::string("the signature document carries nothing for any key this build holds (zundel.v1, zundel.jvm.v1)");
}

ExpectedEnvelope expectedOpenEnvelope(std::string_view envelope) {
    if (!checkUtf8(envelope)) return {false, "the envelope is not UTF-8"};
    const auto parsed = parseJson(envelope);
    if (!parsed) return {false, "the envelope is not JSON"};
    if (!parsed->is_object()) return {false, "manifest is not an object"};
    const auto& top = parsed->get_ref<const JsonObject&>();
    const auto manifest = top.find("manifest");
    if (manifest == top.end()) return {false, "manifest has no manifest"};
    if (!manifest->second.is_string()) return {false, "manifest has the wrong type"};
    auto bytes = decodeBase64(manifest->second.get_ref<const std::string&>());
    if (!bytes) return {false, "the manifest inside the envelope is not base64"};
    // The envelope is its own signature document, with "ed25519" beside "manifest". The signatures
    // cover the decoded bytes, not the base64 text, so decoding comes first and its failure wins.
    if (auto failure = expectedVerifyDocument(*bytes, envelope)) return {false, *failure};
    return {true, std::move(*bytes)};
}

std::string fillSignatures(std::string_view text, std::string_view message, unsigned flipBit) {
    // A text without a marker comes back unchanged, and the cost of signing is spared.
    if (text.find('@') == std::string_view::npos) return std::string(text);
    static constexpr std::uint8_t kGroupOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                     0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    const std::string launcher = sign(launcherKey(), message);
    std::string plusL = launcher;
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        // Adds the table to the last 32 bytes of the signature, lowest byte first. In the first
        // step 0xF0 + 0xED is 0x1DD: 0xDD is stored and 1 carried. The cast keeps bytes from 0x80
        // up from turning negative.
        const unsigned sum = static_cast<std::uint8_t>(plusL[32 + i]) + kGroupOrder[i] + carry;
        plusL[32 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    std::string flipped = launcher;
    // A signature has 64 * 8 = 512 bits, so any flipBit lands inside it. For 777 the remainder is
    // 265, which is byte 33, and 777 % 8 picks bit 1.
    flipped[(flipBit % 512) / 8] = static_cast<char>(flipped[(flipBit % 512) / 8] ^ (1 << (flipBit % 8)));
    // Indexed by the marker's digit, so slot 0 is never used. "@5" is a genuine runtime signature,
    // but of the message with one more character.
    const std::string replacements[6] = {
        "", encodeBase64(launcher), encodeBase64(sign(runtimeKey(), message)), encodeBase64(plusL),
        encodeBase64(flipped), encodeBase64(sign(runtimeKey(), std::string(message) + '!'))};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "@6" or an "@" at the very end is copied as it stands. Inserted text goes straight to
        // `out` and is not scanned again.
        if (text[i] == '@' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '5') {
            out += replacements[text[i + 1] - '0'];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace zundel::fuzz
