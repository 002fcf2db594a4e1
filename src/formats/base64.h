// Base64 in its standard form (RFC 4648, section 4), read strictly: only the
// standard alphabet, "=" padding required, no whitespace or other characters
// anywhere, and the unused bits of the last character zero. Every byte string
// therefore has exactly one text that decodes to it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zundel {

// The padded standard base64 text of `bytes`.
std::string encodeBase64(std::string_view bytes);

// The bytes that `text` encodes. The empty text gives no bytes. On failure the
// error's one message describes the fault and where it is.
[[nodiscard]] Result<std::string> decodeBase64(std::string_view text);

}  // namespace zundel
