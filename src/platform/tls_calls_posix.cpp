#include "platform/tls_calls.h"

namespace zundel::platform {

// OpenSSL's contexts and sessions are safe to use from several threads.
void serialiseTlsHandleCalls() {}

}  // namespace zundel::platform
