// checkRelativePath against the rule written out on its own: not empty, no
// backslash, colon or NUL, and no piece between "/" that is empty, "." or "..".
// What passes comes back unchanged; what fails names the whole text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "channel/channel_manifest.h"
#include "support/fuzz_support.h"

namespace {

bool referenceRelative(std::string_view text) {
    if (text.empty()) return false;
    std::string piece;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/') {
            if (piece.empty() || piece == "." || piece == "..") return false;
            piece.clear();
        } else if (text[i] == '\\' || text[i] == ':' || text[i] == '\0') {
            return false;
        } else {
            piece += text[i];
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto checked = zundel::checkRelativePath(text);
    FUZZ_CHECK_EQ(checked.has_value(), referenceRelative(text));
    if (checked) {
        FUZZ_CHECK_EQ(*checked, std::string(text));
        // A relative path joined to a relative path is relative again.
        const std::string twice = std::string(text) + "/" + std::string(text);
        FUZZ_CHECK(zundel::checkRelativePath(twice).has_value());
    } else {
        FUZZ_CHECK_EQ(checked.error().messages().size(), std::size_t{1});
        FUZZ_CHECK_EQ(checked.error().outermost(), std::string(text) + " is not a relative path");
    }
    return 0;
}
