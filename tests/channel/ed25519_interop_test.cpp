// Ed25519 against OpenSSL, an implementation of its own: OpenSSL's signatures
// of messages around the 16-bit lengths, of the largest envelope the program
// fetches and of a 40 MB tree manifest verify here, and the signatures made
// here are left for OpenSSL to verify after the run. The messages, OpenSSL's
// key and its signatures are made before the run (ed25519_interop.py).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "channel/signed_document.h"
#include "channel/signing.h"
#include "channel/test_keys.h"
#include "channel/tree_manifest.h"
#include "formats/base64.h"

namespace zundel {
namespace {

const std::string kDirectory = ZUNDEL_INTEROP_DIR;

std::string readFile(const std::string& name) {
    std::ifstream in(kDirectory + "/" + name, std::ios::binary);
    if (!in) ADD_FAILURE() << "cannot read " << kDirectory << "/" << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(kDirectory + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << kDirectory << "/" << name;
}

std::vector<std::string> messageNames() {
    std::vector<std::string> names;
    std::istringstream list(readFile("names.txt"));
    for (std::string name; list >> name;) names.push_back(name);
    return names;
}

Ed25519PublicKey opensslKey() { return parsePublicKeyHex(readFile("openssl.pub.hex")).value_or(Ed25519PublicKey{}); }

std::string signatureDocumentOf(std::string_view name, std::string_view signature) {
    return R"({"ed25519":{")" + std::string(name) + R"(":")" + encodeBase64(signature) + R"("}})";
}

TEST(Ed25519Interop, OpenSslSignaturesVerifyAtEveryLength) {
    const std::vector<std::string> names = messageNames();
    ASSERT_EQ(names.size(), 6u);
    const Ed25519PublicKey key = opensslKey();
    ASSERT_TRUE(ed25519KeyUsable(key));
    const std::vector<TrustedKey> keys = {{"zundel.v1", std::nullopt}, {"zundel.jvm.v1", key}};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string message = readFile(name + ".msg");
        const std::string signature = readFile(name + ".openssl.sig");
        ASSERT_EQ(signature.size(), 64u);
        EXPECT_TRUE(verifyEd25519(key, message, signature));
        EXPECT_TRUE(verifyDocument(message, signatureDocumentOf("zundel.jvm.v1", signature), keys));
        // The last byte changed, one byte more, one byte less.
        EXPECT_FALSE(verifyEd25519(key, message + '\0', signature));
        EXPECT_FALSE(verifyEd25519(key, std::string_view(message).substr(0, message.size() - 1), signature));
        message.back() = static_cast<char>(message.back() ^ 1);
        EXPECT_FALSE(verifyEd25519(key, message, signature));
    }
}

TEST(Ed25519Interop, SignaturesMadeHereForOpenSsl) {
    const SigningKey& key = test::launcherKey();
    for (const std::string& name : messageNames()) {
        SCOPED_TRACE(name);
        const std::string message = readFile(name + ".msg");
        const auto signature = signEd25519(key, message);
        ASSERT_TRUE(signature) << signature.error().logText();
        EXPECT_TRUE(verifyEd25519(key.publicKey, message, *signature));
        writeFile("ours." + name + ".sig", *signature);
    }
    writeFile("ours.pub.hex", test::toHex(std::string_view(reinterpret_cast<const char*>(key.publicKey.data()), 32)));
}

// The largest document the program fetches: an envelope of 1,048,575 bytes.
TEST(Ed25519Interop, LargestEnvelopeOpens) {
    const std::string envelope = readFile("envelope.json");
    ASSERT_EQ(envelope.size(), 1'048'575u);
    const std::vector<TrustedKey> keys = {{"zundel.v1", opensslKey()}};
    const auto manifest = openEnvelope(envelope, keys);
    ASSERT_TRUE(manifest) << manifest.error().logText();
    EXPECT_EQ(*manifest, readFile("envelope-manifest.bin"));

    // And one made here of the same size.
    std::string ours = *makeEnvelope(*manifest, {test::launcherKey()});
    ASSERT_LT(ours.size(), envelope.size());
    ours.insert(1, "\"padding\":\"" + std::string(envelope.size() - ours.size() - 13, 'p') + "\",");
    ASSERT_EQ(ours.size(), envelope.size());
    const auto opened = openEnvelope(ours, test::testKeys());
    ASSERT_TRUE(opened) << opened.error().logText();
    EXPECT_EQ(*opened, *manifest);
}

// A tree manifest of 40 MB the way the update worker checks one: decompressed,
// verified, read.
TEST(Ed25519Interop, FortyMegabyteTreeManifest) {
    const std::string text = readFile("tree-manifest.msg");
    ASSERT_EQ(text.size(), 40'000'000u);
    const std::string signatures = signatureDocumentOf("zundel.jvm.v1", readFile("tree-manifest.openssl.sig"));
    const std::vector<TrustedKey> keys = {{"zundel.v1", std::nullopt}, {"zundel.jvm.v1", opensslKey()}};

    const auto decompressed = TreeManifest::decompress(gzipCompress(text, 1));
    ASSERT_TRUE(decompressed) << decompressed.error().logText();
    ASSERT_EQ(*decompressed, text);
    const Status verified = verifyDocument(*decompressed, signatures, keys);
    ASSERT_TRUE(verified) << verified.error().logText();
    const auto manifest = TreeManifest::parse(*decompressed);
    ASSERT_TRUE(manifest) << manifest.error().logText();
    EXPECT_EQ(manifest->version, 7);
    EXPECT_GT(manifest->files.size(), 250'000u);
    EXPECT_EQ(manifest->files.front().path, "lib/modules/m0000/file-0000000.class");

    const Status tampered = verifyDocument(text.substr(0, text.size() - 2) + "y\"}", signatures, keys);
    ASSERT_FALSE(tampered);
    EXPECT_EQ(tampered.error().logText(),
              "no signature on the document holds up (zundel.jvm.v1: the signature does not match the document)");
}

}  // namespace
}  // namespace zundel
