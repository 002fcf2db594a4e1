/*
 * Hands the details of a fatal error to an atomically stored hook, if one is set, then ends the
 * process.
 */
#include "base/fatal.h"

#include <atomic>

#include "platform/process_exit.h"

namespace zundel {

namespace {
std::atomic<FatalHook> gHook{nullptr};
// Kept per thread and never cleared: a fatal error raised inside the hook skips it instead of
// recursing.
thread_local bool tInsideHook = false;
}  // namespace

void setFatalHook(FatalHook hook) { gHook.store(hook); }

std::string fatalDetails(std::string_view message, const std::source_location& where) {
    std::string details = where.file_name();
    details += ':';
    details += std::to_string(where.line());
    details += ':';
    details += std::to_string(where.column());
    details += '\n';
    details += message;
    return details;
}

void fatal(std::string_view message, std::source_location where) {
    if (!tInsideHook) {
        tInsideHook = true;
        if (FatalHook hook = gHook.load()) hook(fatalDetails(message, where));
    }
    platform::failFast();
}

}  // namespace zundel
