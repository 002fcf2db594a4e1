// The test server's counters per tag: connections, requests and proxy
// tunnels, which tests read back through /stats/{tag} and /tunnels/{tag}.
// Any thread may count and read at any time.
#pragma once

#include <string>

#include "stats.h"

namespace zundel::testserver {

// The counters /stats/{tag} answers (stats.h), and what /tunnels/{tag} does.
struct Counts : Stats {
    std::string tunnelTargets;  // each tunnel's CONNECT target and "\n"
};

void countRequest(const std::string& tag, bool newConnection);
void countTunnel(const std::string& tag, const std::string& target);
Counts countsOf(const std::string& tag);

}  // namespace zundel::testserver
