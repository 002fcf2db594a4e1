// Bytes the build embedded gzip-compressed (cmake/embed.cmake with GZIP):
// the window's font and the trusted root certificates.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zundel {

// `packed` inflated whole: exactly one gzip member, whose stored length (the
// last four bytes) is the size of the result and whose CRC-32 matches it.
// Nothing when it is anything else (cut short, altered, followed by more
// bytes); the callers treat that as a broken build, each in its own way.
// Pure; safe on any thread.
std::optional<std::string> inflateEmbeddedGzip(std::string_view packed);

}  // namespace zundel
