// What every fuzz target shares: property checks that stop the run with a
// readable reason, and fixed signing keys under the two trusted names.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/signed_document.h"
#include "channel/signing.h"

// A property that must hold for every input. A violation prints what failed
// and aborts, which libFuzzer reports as a crash and keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) ::zundel::fuzz::violated(#condition, __FILE__, __LINE__, std::string()); \
    } while (0)

// As FUZZ_CHECK, printing both sides (texts) when they differ.
#define FUZZ_CHECK_EQ(actual, expected)                                                                     \
    do {                                                                                                    \
        const auto& fuzzActual_ = (actual);                                                                 \
        const auto& fuzzExpected_ = (expected);                                                             \
        if (!(fuzzActual_ == fuzzExpected_)) {                                                              \
            ::zundel::fuzz::violated(#actual " == " #expected, __FILE__, __LINE__,                          \
                                     ::zundel::fuzz::describe(fuzzActual_) + "\n    expected: " +           \
                                         ::zundel::fuzz::describe(fuzzExpected_));                         \
        }                                                                                                   \
    } while (0)

namespace zundel::fuzz {

[[noreturn]] void violated(const char* what, const char* file, int line, const std::string& details);

// Printable forms for FUZZ_CHECK_EQ: texts escaped, numbers and flags as such.
std::string describe(std::string_view text);
std::string describe(const std::string& text);
std::string describe(const char* text);
std::string describe(bool value);
std::string describe(long long value);
std::string describe(unsigned long long value);
std::string describe(long value);
std::string describe(unsigned long value);
std::string describe(int value);
std::string describe(unsigned value);
std::string describe(const std::vector<std::string>& texts);

// The signing keys of the fuzz targets ("zundel.v1", "zundel.jvm.v1"), from
// fixed seeds, and the table that trusts them.
const SigningKey& launcherKey();
const SigningKey& runtimeKey();
const std::vector<TrustedKey>& keys();

// The Ed25519 signature of `message` with `key` (deterministic).
std::string sign(const SigningKey& key, std::string_view message);

// The whole error chain as one line, for messages in reports.
std::string chainOf(const Error& error);

}  // namespace zundel::fuzz

namespace zundel::fuzz {

// What verifyDocument must answer, worked out step by step on its own: empty
// when the document holds up, else the one message of the failure. A
// signature holds up only when it is, byte for byte, the signature that
// `sign` makes for its key: no other text verifies, so any other accepted
// signature (S + L, another encoding of R, a different nonce) is a finding.
std::optional<std::string> expectedVerifyDocument(std::string_view signedBytes, std::string_view document);

// What openEnvelope must answer: the manifest bytes, or the failure message.
struct ExpectedEnvelope {
    bool ok = false;
    std::string value;  // the bytes inside, or the failure's first message
};
ExpectedEnvelope expectedOpenEnvelope(std::string_view envelope);

// Replaces each "@1" by the base64 of the launcher key's signature of
// `message`, each "@2" by the runtime key's, each "@3" by the launcher
// signature with L added to its S half, each "@4" by the launcher signature
// with bit `flipBit` (0-511) changed, and each "@5" by the runtime key's
// signature of `message` followed by one more byte.
std::string fillSignatures(std::string_view text, std::string_view message, unsigned flipBit);

}  // namespace zundel::fuzz
