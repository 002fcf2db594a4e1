#include "ui/assets.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "base/embedded_gzip.h"

namespace zundel::assets {

// The font's bytes as the build embedded them: gzip.
std::string_view uiFontGzip();

std::string_view uiFont() {
    static const std::string font = [] {
        auto bytes = inflateEmbeddedGzip(uiFontGzip());
        // The bytes were made by this build: a stream that does not inflate
        // is a broken build, and the error path itself draws with this font,
        // so it cannot be reported through it.
        if (!bytes) std::abort();
        return std::move(*bytes);
    }();
    return font;
}

}  // namespace zundel::assets
