// Fatal internal errors: a violated invariant or an impossible state. They are
// not error values: they are reported through the process-wide hook that the
// entry point installs, and then the process is aborted.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace zundel {

// Receives the details: where it happened and the message, on two lines.
using FatalHook = void (*)(const std::string& details);

// Replaces the process-wide hook; the previous one is discarded.
void setFatalHook(FatalHook hook);

// The details text for a fatal error: "file:line:column" then the message.
std::string fatalDetails(std::string_view message, const std::source_location& where);

// Reports through the hook (on the calling thread), then aborts at once.
// A second fatal error raised while the hook runs aborts immediately.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace zundel

#define ZUNDEL_FATAL(message) ::zundel::fatal((message))
