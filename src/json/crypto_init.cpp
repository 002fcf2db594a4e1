#include "json/crypto_init.h"

#include <gcrypt.h>

#include <string>

#include "base/fatal.h"

namespace zundel {

namespace {

bool initialise() {
    // gcry_check_version also runs libgcrypt's own set-up; it must come first.
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
        fatal(std::string("libgcrypt ") + gcry_check_version(nullptr) + " is older than " + GCRYPT_VERSION +
              ", which the program was built with");
    }
    // Nothing here keeps long-lived secrets, so the locked secure-memory pool
    // (and its warnings when it cannot be locked) is not wanted.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
}

}  // namespace

void ensureCryptoReady() {
    // A function-local static is initialised exactly once, even when several
    // threads arrive here together.
    [[maybe_unused]] static const bool ready = initialise();
}

}  // namespace zundel
