#include "base/trusted_roots.h"

#include <utility>

#include "base/build_settings.h"
#include "base/embedded_gzip.h"
#include "base/fatal.h"

namespace zundel {

namespace settings {
// The bytes as the build embedded them (gzip), generated from the file.
std::string_view trustedRootsGzip();
}  // namespace settings

std::string inflateTrustedRoots(std::string_view packed) {
    auto pem = inflateEmbeddedGzip(packed);
    if (!pem) ZUNDEL_FATAL("the embedded trusted root certificates are damaged");
    return std::move(*pem);
}

namespace settings {

std::string_view trustedRootsPem() {
    // Inflated by the first caller; the others wait for it. Kept to the end.
    static const std::string pem = inflateTrustedRoots(trustedRootsGzip());
    return pem;
}

}  // namespace settings

}  // namespace zundel
