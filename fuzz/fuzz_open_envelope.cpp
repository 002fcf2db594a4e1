// openEnvelope over fuzzed envelopes, with two fixed keys as the trusted
// table. The first input byte chooses how the envelope is made: taken as it
// is, or from a template in which "@M" is replaced by the base64 of fuzzed
// manifest bytes and "@1" ... "@5" by real, altered and foreign signatures of
// them. The answer must be the one worked out step by step: the bytes inside
// exactly, or the failure of the first step that fails.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "channel/signed_document.h"
#include "formats/base64.h"
#include "support/fuzz_support.h"

namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zundel;
    FuzzedDataProvider provider(data, size);
    const bool fill = provider.ConsumeBool();
    std::string envelope;
    if (fill) {
        const unsigned flipBit = provider.ConsumeIntegral<std::uint16_t>();
        const std::string manifest = provider.ConsumeRandomLengthString(512);
        envelope = replaceAll(provider.ConsumeRemainingBytesAsString(), "@M", encodeBase64(manifest));
        envelope = fuzz::fillSignatures(envelope, manifest, flipBit);
    } else {
        envelope = provider.ConsumeRemainingBytesAsString();
    }

    const auto opened = openEnvelope(envelope, fuzz::keys());
    const auto expected = fuzz::expectedOpenEnvelope(envelope);
    FUZZ_CHECK_EQ(opened.has_value(), expected.ok);
    if (opened) {
        FUZZ_CHECK_EQ(*opened, expected.value);
    } else {
        FUZZ_CHECK_EQ(opened.error().outermost(), expected.value);
    }
    return 0;
}
