// The keep set's path equality against a model (split at the separators, drop
// empty and "." pieces, compare the rest byte for byte): the equality agrees
// with the model, is symmetric and reflexive, equal paths hash equally, and a
// keep set holding one path finds exactly the paths the model calls equal.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "store/sync.h"
#include "support/fuzz_support.h"

namespace {

using namespace zundel;
namespace fs = std::filesystem;

bool isSeparator(char c) { return c == '/' || (fs::path::preferred_separator == '\\' && c == '\\'); }

std::vector<std::string> modelComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::string piece;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i])) {
            if (!piece.empty() && piece != ".") parts.push_back(piece);
            piece.clear();
        } else {
            piece += path[i];
        }
    }
    return parts;
}

// A spelling of `path` that the model calls equal to it: separators doubled,
// "." pieces put in, a separator added at the end, each where `choices` says.
std::string respell(const std::string& path, FuzzedDataProvider& choices) {
    std::string out;
    if (choices.ConsumeBool()) out += "./";
    for (char c : path) {
        out += c;
        if (isSeparator(c)) {
            const int what = choices.ConsumeIntegralInRange(0, 3);
            if (what == 1) out += '/';
            if (what == 2) out += "./";
        }
    }
    if (choices.ConsumeBool()) out += "/.";
    if (choices.ConsumeBool()) out += '/';
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string a = provider.ConsumeRandomLengthString(256);
    const std::string b = provider.ConsumeRandomLengthString(256);
    const fs::path pathA(a);
    const fs::path pathB(b);
    const TreePathEqual equal;
    const TreePathHash hash;

    const bool model = modelComponents(a) == modelComponents(b);
    FUZZ_CHECK_EQ(equal(pathA, pathB), model);
    FUZZ_CHECK_EQ(equal(pathB, pathA), model);
    FUZZ_CHECK(equal(pathA, pathA));
    if (model) FUZZ_CHECK_EQ(hash(pathA), hash(pathB));

    const std::string other = respell(a, provider);
    FUZZ_CHECK(modelComponents(other) == modelComponents(a));
    FUZZ_CHECK(equal(fs::path(other), pathA));
    FUZZ_CHECK(equal(pathA, fs::path(other)));
    FUZZ_CHECK_EQ(hash(fs::path(other)), hash(pathA));

    KeepSet keep;
    keep.insert(pathA);
    FUZZ_CHECK_EQ(keep.contains(pathB), model);
    FUZZ_CHECK(keep.contains(fs::path(other)));
    keep.insert(pathB);
    FUZZ_CHECK_EQ(keep.size(), model ? std::size_t{1} : std::size_t{2});

    // A root joined with a relative entry path is the root's components
    // followed by the entry's.
    if (!a.empty() && !b.empty()) {
        std::vector<std::string> joined = modelComponents(a);
        const std::vector<std::string> tail = modelComponents(b);
        joined.insert(joined.end(), tail.begin(), tail.end());
        const fs::path full = entryFullPath(pathA, b);
        FUZZ_CHECK(modelComponents(full.native()) == joined);
    }
    return 0;
}
