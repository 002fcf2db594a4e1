#include "channel/sodium_ready.h"

#include <sodium.h>

#include "base/fatal.h"

namespace zundel {

void ensureSodiumReady() {
    // A function-local static is initialised exactly once, even when several
    // threads arrive here together. sodium_init picks the fastest code for
    // this processor and opens the system's random source.
    [[maybe_unused]] static const bool ready = [] {
        if (sodium_init() < 0) fatal("libsodium cannot start");
        return true;
    }();
}

}  // namespace zundel
