// The trusted root certificates built into the program (ZUNDEL_TRUSTED_ROOTS):
// embedded gzip-compressed, inflated on first use. settings::trustedRootsPem()
// (base/build_settings.h) is the way in; this is how it is made.
#pragma once

#include <string>
#include <string_view>

namespace zundel {

// The roots' PEM text from the embedded bytes `packed`. Bytes that do not
// inflate are a broken build: a fatal error (base/fatal.h), never an empty
// set of roots.
std::string inflateTrustedRoots(std::string_view packed);

}  // namespace zundel
