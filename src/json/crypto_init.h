// libgcrypt wants one initialisation per process before its first use.
#pragma once

namespace zundel {

// Initialises libgcrypt once; every caller of libgcrypt calls this first. Safe
// to call from any thread, any number of times. A library older than the
// headers the program was built with is a fatal error.
void ensureCryptoReady();

}  // namespace zundel
