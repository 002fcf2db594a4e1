// Strict UTF-8 validation (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF, no truncated sequences.
#pragma once

#include <string_view>

#include "base/error.h"

namespace zundel {

// Succeeds when `bytes` is valid UTF-8. Otherwise the error's one message
// describes the first fault and its byte offset, for use as the cause under a
// reader's own "... is not UTF-8" message.
[[nodiscard]] Status checkUtf8(std::string_view bytes);

}  // namespace zundel
