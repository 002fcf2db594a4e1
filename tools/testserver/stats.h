// A tag's counters as /stats/{tag} answers them: the server keeps them
// (counts.h) and writes them in this text, and the tests' client
// (tests/support/test_server.h) reads them back with the same code.
// Header only, standard C++ only: the Windows edition's tests include it too.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace zundel::testserver {

struct Stats {
    unsigned long long connections = 0;
    unsigned long long requests = 0;
    unsigned long long tunnels = 0;
};

// "connections N\nrequests N\ntunnels N\n"
inline std::string statsText(const Stats& stats) {
    return "connections " + std::to_string(stats.connections) + "\nrequests " + std::to_string(stats.requests) +
           "\ntunnels " + std::to_string(stats.tunnels) + "\n";
}

// The counters named in `text`; one it does not name stays 0.
inline Stats parseStats(std::string_view text) {
    Stats stats;
    std::istringstream lines{std::string(text)};
    std::string name;
    unsigned long long value = 0;
    while (lines >> name >> value) {
        if (name == "connections") stats.connections = value;
        if (name == "requests") stats.requests = value;
        if (name == "tunnels") stats.tunnels = value;
    }
    return stats;
}

}  // namespace zundel::testserver
