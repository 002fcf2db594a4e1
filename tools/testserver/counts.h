// The test server's counters per tag: connections, requests and proxy
// tunnels, which tests read back through /stats/{tag} and /tunnels/{tag}.
// Any thread may count and read at any time.
#pragma once

#include <string>

namespace zundel::testserver {

struct Counts {
    unsigned long long connections = 0;
    unsigned long long requests = 0;
    unsigned long long tunnels = 0;
    std::string tunnelTargets;  // each tunnel's CONNECT target and "\n"
};

void countRequest(const std::string& tag, bool newConnection);
void countTunnel(const std::string& tag, const std::string& target);
Counts countsOf(const std::string& tag);

}  // namespace zundel::testserver
