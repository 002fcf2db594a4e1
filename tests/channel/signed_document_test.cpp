/*
 * Tests how detached Ed25519 signatures are checked, alone through verifyDocument and inside an
 * envelope through openEnvelope. Each test signs bytes with the fixed test keys, builds the
 * signature document as JSON text by hand or with the helpers, and compares the outcome with the
 * full list of error messages. The wording and order of those messages are therefore part of what
 * is tested. testKeys() has to be passed explicitly, since verifyDocument otherwise uses the
 * built-in table, which does not hold these keys.
 */
#include "channel/signed_document.h"

#include <gtest/gtest.h>

#include <random>

#include "channel/group_order.h"
#include "channel/signing.h"
#include "channel/test_keys.h"
#include "channel/tree_manifest.h"
#include "formats/base64.h"

namespace zundel {
namespace {

using Messages = std::vector<std::string>;
using test::launcherKey;
using test::runtimeKey;
using test::signatureDocumentOf;
using test::testKeys;

const std::string kDocument = R"({"version": 7, "files": {}})";

// Turns a status into something EXPECT_EQ can compare and print whole: {"ok"} on success,
// otherwise the messages from the outermost context to the cause.
Messages outcome(const Status& status) {
    if (status) return {"ok"};
    return status.error().messages();
}

// An Ed25519 signature is 64 bytes, which base64 writes as 88 characters: 21 full groups of three
// bytes, then one byte that ends in "==". The failure table relies on that padding.
std::string signatureOf(const SigningKey& key, std::string_view bytes) {
    return encodeBase64(*signEd25519(key, bytes));
}

// {"ed25519": {<members>}} with the members written out as given.
std::string documentWith(const std::string& members) { return R"({"ed25519": {)" + members + "}}"; }

// The value is pasted in as raw JSON, so a number, null or a list can stand where a signature
// belongs. A string has to come through inQuotes first.
std::string member(const std::string& name, const std::string& jsonValue) { return "\"" + name + "\": " + jsonValue; }

// Nothing is escaped here: a backslash in the text reaches the JSON parser as the start of an
// escape, which the case with a line break makes use of.
std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

TEST(TrustedKeys, TheBuiltInTableHasBothNamesInOrder) {
    const auto& keys = trustedKeys();
    // The size has to hold before keys[0] and keys[1] are read, so this one stops the test.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].name, "zundel.v1");
    EXPECT_EQ(keys[1].name, "zundel.jvm.v1");
    // Test keys are not built in, so with the default table nothing a test signs verifies.
    const std::string document = signatureDocumentOf(kDocument, {launcherKey(), runtimeKey()});
    EXPECT_EQ(outcome(verifyDocument(kDocument, document)),
              Messages{"no signature on the document holds up (zundel.v1: the signature does not match the "
                       "document; zundel.jvm.v1: the signature does not match the document)"});
}

TEST(VerifyDocument, FailureTable) {
    const std::string good = inQuotes(signatureOf(launcherKey(), kDocument));
    const std::string goodRuntime = inQuotes(signatureOf(runtimeKey(), kDocument));
    // A well-formed signature by the right key, but over the document with one more space, so that
    // only the final comparison can refuse it.
    const std::string otherBytes = inQuotes(signatureOf(launcherKey(), kDocument + " "));
    // The raw bytes are kept beside the base64 text so that the length cases can cut or extend
    // them before encoding: 63 and 65 bytes are valid base64 and still not a signature.
    const std::string rawSignature = *signEd25519(launcherKey(), kDocument);
    const std::string text = signatureOf(launcherKey(), kDocument);
    std::string urlSafe = text;
    // Only the two characters in which the alphabets differ are swapped and the padding stays, so
    // the decoder has nothing but the alphabet to object to.
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    // Make sure the URL-safe variant really differs (the test key's signature has a '+' or '/').
    ASSERT_NE(urlSafe, text);
    // The names in brackets follow the order of the key table.
    const std::string nothing =
        "the signature document carries nothing for any key this build holds (zundel.v1, zundel.jvm.v1)";
    // Wraps the reasons for the single keys in the one message that verifyDocument gives when it
    // found entries but none of them verified.
    auto holdsUp = [](const std::string& failures) {
        return Messages{"no signature on the document holds up (" + failures + ")"};
    };
    const std::string v1 = "zundel.v1";
    const std::string jvm = "zundel.jvm.v1";

    struct Case {
        std::string what;
        std::string document;
        Messages expected;
    };
    // The cases go from the outside in: encoding, JSON, the shape of "ed25519", the names, then
    // the type, base64, length and match of one signature. Offsets in messages count bytes from
    // zero: in the first case 22 bytes stand before \xff. The line break is inserted after 40
    // characters, between two groups of four, as a JSON escape, so the document still parses and
    // the base64 check meets the newline. Where both entries are broken, the document names the
    // second key first, yet the messages follow the table.
    const std::vector<Case> cases = {
        {"not UTF-8",
         "{\"ed25519\": {}, \"x\": \"\xff\"}",
         {"the signature document is not UTF-8", "invalid byte at offset 22"}},
        {"not JSON",
         "{\"ed25519\": {}",
         {"the signature document is not JSON",
          "parse error at line 1, column 15: syntax error while parsing object - unexpected end of input; "
          "expected '}'"}},
        {"empty",
         "",
         {"the signature document is not JSON",
          "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
          "'[', '{', or a literal"}},
        {"an array", "[]", {"manifest is not an object"}},
        {"a string", "\"ed25519\"", {"manifest is not an object"}},
        {"no ed25519", R"({"ed": {}})", {"manifest has no ed25519"}},
        {"ed25519 an array", R"({"ed25519": []})", {"ed25519 has the wrong type"}},
        {"ed25519 null", R"({"ed25519": null})", {"ed25519 has the wrong type"}},
        {"ed25519 a string", R"({"ed25519": "x"})", {"ed25519 has the wrong type"}},
        {"ed25519 empty", documentWith(""), {nothing}},
        {"only untrusted names", documentWith(member("zundel.v2", good) + ", " + member("other", "5")), {nothing}},
        {"names are case-sensitive",
         documentWith(member("Zundel.v1", good) + ", " + member("ZUNDEL.JVM.V1", good)),
         {nothing}},
        {"a number", documentWith(member(v1, "5")), holdsUp(v1 + ": the signature is not a string")},
        {"null", documentWith(member(v1, "null")), holdsUp(v1 + ": the signature is not a string")},
        {"an array", documentWith(member(v1, "[" + good + "]")), holdsUp(v1 + ": the signature is not a string")},
        {"line break inside", documentWith(member(v1, inQuotes(text.substr(0, 40) + "\\n" + text.substr(40)))),
         holdsUp(v1 + ": the signature is not base64")},
        {"URL-safe alphabet", documentWith(member(v1, inQuotes(urlSafe))),
         holdsUp(v1 + ": the signature is not base64")},
        {"padding missing", documentWith(member(v1, inQuotes(text.substr(0, text.size() - 2)))),
         holdsUp(v1 + ": the signature is not base64")},
        {"63 bytes", documentWith(member(v1, inQuotes(encodeBase64(rawSignature.substr(0, 63))))),
         holdsUp(v1 + ": the signature is not an ed25519 signature")},
        {"65 bytes", documentWith(member(v1, inQuotes(encodeBase64(rawSignature + "x")))),
         holdsUp(v1 + ": the signature is not an ed25519 signature")},
        {"empty text", documentWith(member(v1, inQuotes(""))),
         holdsUp(v1 + ": the signature is not an ed25519 signature")},
        {"signature of other bytes", documentWith(member(v1, otherBytes)),
         holdsUp(v1 + ": the signature does not match the document")},
        {"made with the other key", documentWith(member(v1, goodRuntime)),
         holdsUp(v1 + ": the signature does not match the document")},
        {"both broken, in key order", documentWith(member(jvm, inQuotes("@@@@")) + ", " + member(v1, otherBytes)),
         holdsUp(v1 + ": the signature does not match the document; " + jvm + ": the signature is not base64")},
        {"only the second name", documentWith(member(jvm, "true")), holdsUp(jvm + ": the signature is not a string")},
        {"broken trusted and ignored untrusted", documentWith(member("aaa", good) + ", " + member(jvm, otherBytes)),
         holdsUp(jvm + ": the signature does not match the document")},
    };
    for (const Case& c : cases) {
        // The document goes into the trace as well, because most of them are put together at run
        // time and cannot be read off the table.
        SCOPED_TRACE(c.what + ": " + c.document);
        EXPECT_EQ(outcome(verifyDocument(kDocument, c.document, testKeys())), c.expected);
    }
}

// One signature that verifies under its own name is enough. Garbage under the other trusted name
// does not spoil it, whether it belongs to the key before or after, and neither do unknown members
// inside or outside "ed25519".
TEST(VerifyDocument, AcceptanceTable) {
    const std::string good = inQuotes(signatureOf(launcherKey(), kDocument));
    const std::string goodRuntime = inQuotes(signatureOf(runtimeKey(), kDocument));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"first key", documentWith(member("zundel.v1", good))},
        {"second key only", documentWith(member("zundel.jvm.v1", goodRuntime))},
        {"first good, second garbage", documentWith(member("zundel.v1", good) + ", " + member("zundel.jvm.v1", "7"))},
        {"first garbage, second good",
         documentWith(member("zundel.v1", inQuotes("!")) + ", " + member("zundel.jvm.v1", goodRuntime))},
        {"extra members everywhere",
         R"({"comment": "x", "ed25519": {"other": 1, "zundel.v1": )" + good + R"(}, "manifest": 3})"},
        {"made by the helper", signatureDocumentOf(kDocument, {runtimeKey()})},
    };
    for (const auto& [what, document] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(outcome(verifyDocument(kDocument, document, testKeys())), Messages{"ok"});
    }
}

TEST(VerifyDocument, TheSignedBytesAreExactlyTheGivenOnes) {
    const std::string document = signatureDocumentOf(kDocument, {launcherKey()});
    // Only zundel.v1 is listed, because a key for which the document has no entry adds no reason
    // of its own.
    const Messages mismatch{
        "no signature on the document holds up (zundel.v1: the signature does not match the document)"};
    EXPECT_EQ(outcome(verifyDocument(kDocument, document, testKeys())), Messages{"ok"});
    // One byte more at the end or the front, or no bytes at all, has to fail: the text is not
    // trimmed or normalised before the check, even where the JSON would mean the same.
    EXPECT_EQ(outcome(verifyDocument(kDocument + "\n", document, testKeys())), mismatch);
    EXPECT_EQ(outcome(verifyDocument(" " + kDocument, document, testKeys())), mismatch);
    EXPECT_EQ(outcome(verifyDocument("", document, testKeys())), mismatch);
    // The tree manifest's signature covers its text, not the compressed file.
    const std::string compressed = gzipCompress(kDocument);
    EXPECT_EQ(outcome(verifyDocument(compressed, document, testKeys())), mismatch);
    // The other way round: signing the compressed bytes makes exactly those verify. verifyDocument
    // treats its input as plain bytes and does not unpack them.
    EXPECT_EQ(outcome(verifyDocument(compressed, signatureDocumentOf(compressed, {launcherKey()}), testKeys())),
              Messages{"ok"});
}

// An Ed25519 signature is a point R in the first 32 bytes and a scalar S in the last 32,
// little-endian. The base point has order L, so S + L satisfies the same equation as S, and a
// check of the equation alone would accept a second signature for the same document. RFC 8032
// requires S < L, which is what makes this one fail.
TEST(VerifyDocument, ScalarPlusGroupOrderDoesNotMatch) {
    std::string signature = *signEd25519(launcherKey(), kDocument);
    const std::string& order = test::kGroupOrder;
    unsigned carry = 0;
    // Adds L to S in place, from the lowest byte up. If the lowest byte of S were 0x20, then 0x20
    // + 0xed = 0x10d would store 0x0d and carry 1 into the next byte.
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned total =
            static_cast<std::uint8_t>(signature[32 + i]) + static_cast<std::uint8_t>(order[i]) + carry;
        // The cast keeps the low eight bits; the rest moves on as the carry.
        signature[32 + i] = static_cast<char>(total);
        carry = total >> 8;
    }
    // S is below L and L is only a little above 2^252, so the sum stays under 2^254 and fits. A
    // carry here would mean the bytes no longer hold S + L, and the test would prove nothing.
    ASSERT_EQ(carry, 0u);
    EXPECT_EQ(outcome(verifyDocument(kDocument, documentWith(member("zundel.v1", inQuotes(encodeBase64(signature)))),
                                     testKeys())),
              Messages{"no signature on the document holds up (zundel.v1: the signature does not match the document)"});
}

TEST(VerifyDocument, KeysAreTriedInTableOrderAndNamesComeFromTheTable) {
    // A table in the other order lists its failures in its own order.
    const std::vector<TrustedKey> reversed = {trustedKeyOf(runtimeKey()), trustedKeyOf(launcherKey())};
    // The document names zundel.v1 first, against the order of the table, so the expected message
    // can only come from walking the table.
    const std::string document = documentWith(member("zundel.v1", "1") + ", " + member("zundel.jvm.v1", "2"));
    EXPECT_EQ(outcome(verifyDocument(kDocument, document, reversed)),
              Messages{"no signature on the document holds up (zundel.jvm.v1: the signature is not a string; "
                       "zundel.v1: the signature is not a string)"});
    // With no entries at all the message still lists the names, again in the order of the table
    // that was passed in.
    EXPECT_EQ(outcome(verifyDocument(kDocument, documentWith(""), reversed)),
              Messages{"the signature document carries nothing for any key this build holds (zundel.jvm.v1, "
                       "zundel.v1)"});
}

TEST(VerifyDocument, ANameWithoutAKeyVerifiesNothing) {
    // As in a build that has no key for "zundel.v1".
    const std::vector<TrustedKey> keys = {TrustedKey{"zundel.v1", std::nullopt}, trustedKeyOf(runtimeKey())};
    const std::string document = signatureDocumentOf(kDocument, {launcherKey()});
    // A name without a key still counts as one this build holds: the entry is looked at and
    // reported as a mismatch, not passed over with "carries nothing for any key".
    EXPECT_EQ(outcome(verifyDocument(kDocument, document, keys)),
              Messages{"no signature on the document holds up (zundel.v1: the signature does not match the document)"});
    // The same signature under a name whose key is known still verifies.
    EXPECT_EQ(outcome(verifyDocument(kDocument, document, testKeys())), Messages{"ok"});
}

// Random documents signed under random subsets of the keys, then damaged.
TEST(VerifyDocument, RandomizedSignaturesAndDamage) {
    // The seed is fixed, so a round that fails comes back on the next run.
    std::mt19937 random(3200);
    const std::vector<SigningKey> signers = {launcherKey(), runtimeKey()};
    for (int round = 0; round < 250; ++round) {
        // Lengths run from 0 to 299, so an empty document can turn up and has to verify as well.
        std::string bytes(random() % 300, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        const SigningKey& signer = signers[random() % 2];
        std::string raw = *signEd25519(signer, bytes);
        // The entry has to stand under the signer's own name, as each key is tried only against
        // the entry that carries its name.
        const std::string document = documentWith(member(signer.name, inQuotes(encodeBase64(raw))));
        ASSERT_EQ(outcome(verifyDocument(bytes, document, testKeys())), Messages{"ok"});

        const std::string mismatch =
            "no signature on the document holds up (" + signer.name + ": the signature does not match the document)";
        // 64 bytes make 512 bits. Bit 300, for example, is bit 4 of byte 37, which lies in the S
        // half; bits below 256 damage R instead. Either way a single flipped bit has to end in the
        // same mismatch.
        const std::size_t bit = random() % 512;
        raw[bit / 8] = static_cast<char>(raw[bit / 8] ^ (1 << (bit % 8)));
        ASSERT_EQ(
            outcome(verifyDocument(bytes, documentWith(member(signer.name, inQuotes(encodeBase64(raw)))), testKeys())),
            Messages{mismatch});
        // An empty document has no byte to change, and the remainder by its size would divide by
        // zero.
        if (!bytes.empty()) {
            std::string changed = bytes;
            // The mask is between 1 and 255 and never 0, so the XOR is certain to change the byte.
            changed[random() % changed.size()] ^= static_cast<char>(1 + random() % 255);
            ASSERT_EQ(outcome(verifyDocument(changed, document, testKeys())), Messages{mismatch});
        }
    }
}

// Covers the order in which openEnvelope gives up: UTF-8, JSON, the "manifest" member, its base64,
// and only then the signatures.
TEST(OpenEnvelope, FailureTable) {
    const std::string manifest = R"({"version": "1"})";
    // A bare "ed25519" member without outer braces, so that it can be spliced into the envelopes
    // below next to different manifests.
    const std::string signatures = R"("ed25519": {"zundel.v1": ")" + signatureOf(launcherKey(), manifest) + "\"}";
    struct Case {
        std::string what;
        std::string envelope;
        Messages expected;
    };
    // The messages call the outer object "manifest" too, hence "manifest has no manifest". "e30="
    // is the base64 of {}; without its padding it has length 3, and with the newline that the \n
    // escape stands for it has length 5, so both fail on the length before any character is
    // judged. The last case decodes to the same JSON value as the signed text but lacks one space,
    // and the signature is over bytes, not values.
    const std::vector<Case> cases = {
        {"not UTF-8",
         "{\"manifest\": \"\xc3\x28\"}",
         {"the envelope is not UTF-8", "incomplete sequence at offset 14"}},
        {"not JSON",
         "{\"manifest\" \"x\"}",
         {"the envelope is not JSON",
          "parse error at line 1, column 15: syntax error while parsing object separator - unexpected string "
          "literal; expected ':'"}},
        {"an array", "[\"manifest\"]", {"manifest is not an object"}},
        {"no manifest", "{" + signatures + "}", {"manifest has no manifest"}},
        {"manifest a number", R"({"manifest": 5, )" + signatures + "}", {"manifest has the wrong type"}},
        {"manifest null", R"({"manifest": null, )" + signatures + "}", {"manifest has the wrong type"}},
        {"manifest not base64",
         R"({"manifest": "e30", )" + signatures + "}",
         {"the manifest inside the envelope is not base64",
          "invalid length 3: not a whole number of four-character groups"}},
        {"manifest with a line break",
         R"({"manifest": "e30=\n", )" + signatures + "}",
         {"the manifest inside the envelope is not base64",
          "invalid length 5: not a whole number of four-character groups"}},
        // Base64 is checked before the signatures are looked for.
        {"not base64 and unsigned",
         R"({"manifest": "e-0="})",
         {"the manifest inside the envelope is not base64", "invalid character '-' at offset 1"}},
        {"unsigned", R"({"manifest": ")" + encodeBase64(manifest) + "\"}", {"manifest has no ed25519"}},
        {"signed under no trusted name",
         R"({"manifest": ")" + encodeBase64(manifest) + R"(", "ed25519": {}})",
         {"the signature document carries nothing for any key this build holds (zundel.v1, zundel.jvm.v1)"}},
        {"re-encoded with other whitespace",
         R"({"manifest": ")" + encodeBase64(R"({"version":"1"})") + "\", " + signatures + "}",
         {"no signature on the document holds up (zundel.v1: the signature does not match the document)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + ": " + c.envelope);
        auto opened = openEnvelope(c.envelope, testKeys());
        // error() may only be read from a result that failed, so an envelope that opens ends the
        // test here.
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().messages(), c.expected);
    }
}

TEST(OpenEnvelope, GivesTheSignedBytes) {
    // The newline at the end has to come back as well, as it is one of the signed bytes.
    const std::string manifest = "{\"version\": \"1\"}\n";
    auto opened = openEnvelope(test::envelopeOf(manifest), testKeys());
    ASSERT_TRUE(opened.has_value()) << opened.error().logText();
    EXPECT_EQ(*opened, manifest);

    // Extra members do not matter; the envelope is the signature document as it is.
    const std::string extended = R"({"note": [1, 2], "manifest": ")" + encodeBase64(manifest) +
                                 R"(", "ed25519": {"zundel.jvm.v1": ")" + signatureOf(runtimeKey(), manifest) +
                                 R"(", "x": null}})";
    // Only the second trusted name has signed here, so the first key finds no entry and that alone
    // does not count against the envelope.
    opened = openEnvelope(extended, testKeys());
    ASSERT_TRUE(opened.has_value()) << opened.error().logText();
    EXPECT_EQ(*opened, manifest);

    // Bytes that are not text pass here when signed; reading them is the next step's business.
    const std::string binary("\xff\x00\xfe", 3);
    // There is a zero byte in the middle of these three, so the comparison also shows that nothing
    // on the way treats the manifest as a C string.
    opened = openEnvelope(test::envelopeOf(binary), testKeys());
    ASSERT_TRUE(opened.has_value()) << opened.error().logText();
    EXPECT_EQ(*opened, binary);

    // An empty manifest is zero bytes, and can be signed like any other.
    opened = openEnvelope(test::envelopeOf(""), testKeys());
    // Success with an empty string is different from a failure, so the result itself is checked
    // before its content.
    ASSERT_TRUE(opened.has_value()) << opened.error().logText();
    EXPECT_EQ(*opened, "");
}

}  // namespace
}  // namespace zundel
