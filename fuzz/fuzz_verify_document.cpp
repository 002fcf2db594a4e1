// verifyDocument over fuzzed signed bytes and signature documents, with two
// fixed keys as the trusted table. The first input byte chooses how the
// document is made: taken as it is, or with "@1" ... "@5" in it replaced by
// real, altered and foreign signatures of the signed bytes (so the fuzzer
// reaches the signature check itself). Either way the answer must be the one
// worked out step by step, and only the exact signature made with a trusted
// key may hold up.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "channel/signed_document.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zundel;
    FuzzedDataProvider provider(data, size);
    const bool fill = provider.ConsumeBool();
    const unsigned flipBit = provider.ConsumeIntegral<std::uint16_t>();
    const std::string signedBytes = provider.ConsumeRandomLengthString(512);
    std::string document = provider.ConsumeRemainingBytesAsString();
    if (fill) document = fuzz::fillSignatures(document, signedBytes, flipBit);

    const Status verified = verifyDocument(signedBytes, document, fuzz::keys());
    const auto expected = fuzz::expectedVerifyDocument(signedBytes, document);
    if (!expected) {
        FUZZ_CHECK(verified.has_value());
    } else {
        FUZZ_CHECK(!verified.has_value());
        FUZZ_CHECK_EQ(verified.error().outermost(), *expected);
    }
    // The built-in table holds other keys (or none, in a build without them):
    // nothing made with the fuzz keys may hold up under it.
    if (fill) FUZZ_CHECK(!verifyDocument(signedBytes, document).has_value());
    return 0;
}
