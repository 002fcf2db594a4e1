// The test server's proxy listener: CONNECT to localhost only, counted per
// tag (the user name of its Basic Proxy-Authorization).
#pragma once

#include "http.h"

namespace zundel::testserver {

// Serves one proxy connection: the CONNECT, then the tunnel until either
// side closes.
void serveProxy(Fd fd);

}  // namespace zundel::testserver
