// libsodium wants one initialisation per process before its first use
// (internal to this module).
#pragma once

namespace zundel {

// Initialises libsodium once; every caller of libsodium calls this first.
// Safe to call from any thread, any number of times. A library that cannot
// start is a fatal error.
void ensureSodiumReady();

}  // namespace zundel
