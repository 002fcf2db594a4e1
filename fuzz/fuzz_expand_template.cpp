// expandTemplate against the algorithm written out on its own, over fuzzed
// templates and fuzzed variable values (an empty value included), comparing
// the result or the whole error text. Also: a template without "${" comes back
// unchanged, and an inserted value is never scanned again.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/fuzz_support.h"
#include "work/template.h"

namespace {

using namespace zundel;

constexpr std::array<std::string_view, 5> kNames = {"sep", "launcherFiles", "commonDir", "javaHome",
                                                    "javaExecutable"};

struct Expected {
    bool ok;
    std::string text;  // the result, or the error message
};

Expected referenceExpand(std::string_view text, const std::array<std::string, 5>& values) {
    std::string result;
    std::string_view rest = text;
    for (;;) {
        std::size_t open = std::string_view::npos;
        for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
            if (rest[i] == '$' && rest[i + 1] == '{') {
                open = i;
                break;
            }
        }
        if (open == std::string_view::npos) return {true, result + std::string(rest)};
        result += rest.substr(0, open);
        std::size_t close = open + 2;
        while (close < rest.size() && rest[close] != '}') ++close;
        if (close == rest.size()) return {false, std::string(text) + " leaves a ${ unclosed"};
        const std::string name(rest.substr(open + 2, close - open - 2));
        std::size_t index = 0;
        while (index < kNames.size() && kNames[index] != name) ++index;
        if (index == kNames.size()) return {false, std::string(text) + " names ${" + name + "}, which is nothing here"};
        if (values[index].empty()) {
            return {false, std::string(text) + " names ${" + name + "}, and there is nothing to put there"};
        }
        result += values[index];
        rest = rest.substr(close + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    std::array<std::string, 5> values;
    for (std::string& value : values) value = provider.ConsumeRandomLengthString(24);
    const std::string text = provider.ConsumeRemainingBytesAsString();

    const TemplateVariables variables(values[0], values[1], values[2], values[3], values[4]);
    const auto expanded = expandTemplate(text, variables);
    const Expected expected = referenceExpand(text, values);
    FUZZ_CHECK_EQ(expanded.has_value(), expected.ok);
    if (expanded) {
        FUZZ_CHECK_EQ(*expanded, expected.text);
    } else {
        FUZZ_CHECK_EQ(expanded.error().messages().size(), std::size_t{1});
        FUZZ_CHECK_EQ(expanded.error().outermost(), expected.text);
    }
    if (text.find("${") == std::string::npos) {
        FUZZ_CHECK(expanded.has_value());
        FUZZ_CHECK_EQ(*expanded, text);
    }
    // A marker for each variable in turn: its value comes out as it is, even
    // when it holds markers itself.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const auto one = expandTemplate("<${" + std::string(kNames[i]) + "}>", variables);
        FUZZ_CHECK_EQ(one.has_value(), !values[i].empty());
        if (one) FUZZ_CHECK_EQ(*one, "<" + values[i] + ">");
    }
    return 0;
}
