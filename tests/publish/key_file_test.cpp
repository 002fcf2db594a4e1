#include "publish/key_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>

#include "formats/base64.h"
#include "publish/publish_fixtures.h"
#include "support/test_support.h"

namespace zundel::publish {
namespace {

std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

Ed25519Seed seedOf(std::string_view bytes) {
    Ed25519Seed seed;
    std::copy(bytes.begin(), bytes.end(), seed.begin());
    return seed;
}

// The PEM text of arbitrary DER bytes, wrapped as a PEM writer wraps them.
std::string pemOf(std::string_view der, std::string_view label = "PRIVATE KEY") {
    const std::string body = encodeBase64(der);
    std::string text = "-----BEGIN " + std::string(label) + "-----\n";
    for (std::size_t i = 0; i < body.size(); i += 64) text += body.substr(i, 64) + "\n";
    return text + "-----END " + std::string(label) + "-----\n";
}

std::string urlSafe(std::string text) {
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

const std::string kPrefix = fromHex("302e020100300506032b657004220420");

// Line ends and blank lines after the end line are the only freedom a key
// file has; this removes them.
std::string normalised(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(publishKeyFile, TheRfc8032KeyGivesItsPublicKey) {
    // RFC 8032, section 7.1, test 1.
    const std::string seed = fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    test::TempDir dir;
    test::writeFile(dir.path() / "k.pem", pemOf(kPrefix + seed));
    auto key = readKeyFile(dir.path() / "k.pem", "zundel.v1");
    ASSERT_TRUE(key) << key.error().logText();
    EXPECT_EQ(publicKeyHex(key->publicKey), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    EXPECT_EQ(key->name, "zundel.v1");
}

TEST(publishKeyFile, EncodingIsTheOpensslShapeAndRoundTrips) {
    std::mt19937 random(8032);
    for (int round = 0; round < 500; ++round) {
        Ed25519Seed seed;
        for (auto& byte : seed) byte = static_cast<std::uint8_t>(random());
        const std::string text = encodePrivateKeyPem(seed);
        const std::string der = kPrefix + std::string(seed.begin(), seed.end());
        ASSERT_EQ(text, pemOf(der));
        ASSERT_EQ(text.size(), 28u + 65u + 26u);  // three lines, as OpenSSL writes them
        auto decoded = decodePrivateKeyPem(text);
        ASSERT_TRUE(decoded) << decoded.error().logText();
        ASSERT_EQ(*decoded, seed);
    }
}

TEST(publishKeyFile, ToleratesCrLfAndTrailingBlankLinesOnly) {
    const Ed25519Seed seed = seedOf(std::string(32, '\x42'));
    const std::string text = encodePrivateKeyPem(seed);
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& variant : {crlf, text + "\n\n", text.substr(0, text.size() - 1)}) {
        auto decoded = decodePrivateKeyPem(variant);
        ASSERT_TRUE(decoded) << variant;
        EXPECT_EQ(*decoded, seed);
    }
}

TEST(publishKeyFile, RefusesEverythingElseWithAReason) {
    const std::string seed(32, '\x07');
    const std::string good = pemOf(kPrefix + seed);
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"empty file", "", "first line"},
        {"text before the key", "key:\n" + good, "first line"},
        {"encrypted key", pemOf(kPrefix + seed, "ENCRYPTED PRIVATE KEY"), "ENCRYPTED PRIVATE KEY"},
        {"public key", pemOf(fromHex("302a300506032b6570032100") + seed, "PUBLIC KEY"), "PUBLIC KEY"},
        {"no end line", good.substr(0, good.find("-----END")), "no line"},
        {"text after the end", good + "more\n", "after"},
        {"second key after the end", good + good, "after"},
        {"blank line in the body", "-----BEGIN PRIVATE KEY-----\n\n" + good.substr(28), "base64 lines"},
        {"body wrapped in two lines", std::string(good).insert(28 + 32, "\n"), "one base64 line"},
        {"body line too long", std::string(good).insert(28 + 64, "AAAA"), "base64 lines"},
        {"not base64", std::string(good).replace(28 + 30, 1, "*"), "not base64"},
        {"URL-safe base64", urlSafe(pemOf(kPrefix + std::string(32, '\xfb'))), "not base64"},
        {"X25519 key", pemOf(fromHex("302e020100300506032b656e04220420") + seed), "302e020100300506032b656e"},
        {"47 bytes", pemOf(kPrefix + seed.substr(1)), "found 47 bytes"},
        {"49 bytes", pemOf(kPrefix + seed + "x"), "found 49 bytes"},
        {"with the public key (PKCS#8 v2)",
         pemOf(fromHex("3051020101300506032b657004220420") + seed + fromHex("812100") + seed), "found 83 bytes"},
        {"RSA-style label", pemOf(kPrefix + seed, "RSA PRIVATE KEY"), "RSA PRIVATE KEY"},
    };
    for (const Case& c : cases) {
        auto decoded = decodePrivateKeyPem(c.text);
        ASSERT_FALSE(decoded) << c.what;
        EXPECT_EQ(decoded.error().outermost(), "the file is not an unencrypted Ed25519 private key") << c.what;
        EXPECT_THAT(decoded.error().logText(), HasSubstr(c.reason)) << c.what;
    }
}

TEST(publishKeyFile, MutatedFilesAreRefusedUnlessTheyAreAnotherValidKey) {
    // A changed byte may give another seed, but never anything that is not the
    // exact encoding of the seed it decodes to.
    std::mt19937 random(25519);
    const std::string good = encodePrivateKeyPem(seedOf(std::string(32, '\x5a')));
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=-_ \r\n\t\x00\xff";
    int accepted = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string text = good;
        const std::size_t at = random() % text.size();
        const char c = alphabet[random() % alphabet.size()];
        switch (random() % 3) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, 1, c); break;
            default: text.erase(at, 1); break;
        }
        auto decoded = decodePrivateKeyPem(text);
        if (!decoded) continue;
        ++accepted;
        ASSERT_EQ(normalised(text), normalised(encodePrivateKeyPem(*decoded))) << "accepted: " << text;
    }
    EXPECT_GT(accepted, 0);  // substitutions inside the seed's characters stay keys
}

TEST(publishKeyFile, KeyFilesAreNewAndPrivate) {
    test::TempDir dir;
    const fs::path path = dir.path() / "signing.pem";
    const mode_t old = ::umask(0);  // the mode must not depend on the umask
    const Status written = writeKeyFile(path, seedOf(std::string(32, '\x11')));
    ::umask(old);
    ASSERT_TRUE(written) << written.error().logText();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(*decodePrivateKeyPem(test::readFile(path)), seedOf(std::string(32, '\x11')));

    // Neither an existing file nor a link (even a dangling one) is replaced.
    const Status again = writeKeyFile(path, seedOf(std::string(32, '\x22')));
    ASSERT_FALSE(again);
    EXPECT_THAT(again.error().logText(), HasSubstr("exists already"));
    EXPECT_EQ(*decodePrivateKeyPem(test::readFile(path)), seedOf(std::string(32, '\x11')));
    test::link(dir.path(), "dangling.pem", (dir.path() / "elsewhere.pem").string());
    EXPECT_FALSE(writeKeyFile(dir.path() / "dangling.pem", seedOf(std::string(32, '\x33'))));
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.pem"));
}

TEST(publishKeyFile, ReadingNamesTheFileAndTheFault) {
    test::TempDir dir;
    auto missing = readKeyFile(dir.path() / "none.pem", "zundel.v1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().outermost(), "reading the key " + (dir.path() / "none.pem").string());
    test::writeFile(dir.path() / "bad.pem", "-----BEGIN PRIVATE KEY-----\n");
    auto bad = readKeyFile(dir.path() / "bad.pem", "zundel.v1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().messages().at(0), "reading the key " + (dir.path() / "bad.pem").string());
    EXPECT_EQ(bad.error().messages().at(1), "the file is not an unencrypted Ed25519 private key");
}

bool haveOpenssl() { return std::system("openssl version >/dev/null 2>&1") == 0; }

TEST(publishKeyFile, KeysWorkBothWaysWithOpenssl) {
    if (!haveOpenssl()) GTEST_SKIP() << "no openssl on this machine";
    test::TempDir dir;
    const std::string theirs = (dir.path() / "theirs.pem").string();
    const std::string ours = (dir.path() / "ours.pem").string();
    ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out '" + theirs + "' 2>/dev/null").c_str()), 0);
    ASSERT_TRUE(writeKeyFile(ours, generateSigningKey("zundel.v1")->seed));
    for (const std::string& file : {theirs, ours}) {
        const std::string der = file + ".pub.der";
        ASSERT_EQ(std::system(("openssl pkey -in '" + file + "' -pubout -outform DER -out '" + der + "' 2>/dev/null").c_str()), 0)
            << "openssl cannot read " << file;
        const std::string publicDer = test::readFile(der);
        ASSERT_EQ(publicDer.size(), 44u);
        auto key = readKeyFile(file, "zundel.v1");
        ASSERT_TRUE(key) << key.error().logText();
        EXPECT_EQ(std::string(key->publicKey.begin(), key->publicKey.end()), publicDer.substr(12)) << file;
    }
}

}  // namespace
}  // namespace zundel::publish
