// The tests' view of the test server (tools/testserver), which ctest starts
// before these tests and stops after them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/fetcher.h"
#include "support/test_support.h"
#include "testserver/stats.h"

namespace zundel::test {

class TestServer {
public:
    // The running server, read from its state directory once per process.
    static const TestServer& get();

    const std::string& caPem() const { return caPem_; }
    const std::string& otherCaPem() const { return otherCaPem_; }
    int port(std::string_view listener) const;  // "main", "otherca", "otherhost", "proxy", "mute"

    // "https://localhost:{port}/{path}" of a TLS listener.
    std::string url(std::string_view path, std::string_view listener = "main") const;

    // The server's counters for `tag`.
    testserver::Stats counts(const std::string& tag) const;

private:
    std::string caPem_;
    std::string otherCaPem_;
    int mainPort_ = 0;
    int otherCaPort_ = 0;
    int otherHostPort_ = 0;
    int proxyPort_ = 0;
    int mutePort_ = 0;
};

// Removes every proxy variable for the object's lifetime. (Restored in the
// reverse order: on Windows "https_proxy" and "HTTPS_PROXY" are one variable.)
class WithoutProxyVariables {
public:
    WithoutProxyVariables();
    ~WithoutProxyVariables();
    WithoutProxyVariables(const WithoutProxyVariables&) = delete;
    WithoutProxyVariables& operator=(const WithoutProxyVariables&) = delete;

private:
    std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

// A tag of the running test that no other test uses.
std::string uniqueTag();

// Byte `index` of every body the server makes up.
inline char patternByte(std::size_t index) { return static_cast<char>(index % 251); }
std::string patternBytes(std::size_t length);

// The built-in settings of `profile`, trusting the server's test CA.
FetchSettings trustingTestCa(FetchProfile profile);

}  // namespace zundel::test
