/*
 * Gives tests their access to the running test server. The first call of get() loads certificates
 * and ports from the state directory; port(), url() and trustingTestCa() then build on that one
 * object. counts() combines them: it clears the proxy variables, fetches the server's statistics
 * for a tag over TLS with the test CA trusted, and parses the answer.
 */
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace zundel::test {

const TestServer& TestServer::get() {
    // If the loading throws, the static stays uninitialised, so the next call tries again.
    static const TestServer server = [] {
        const std::filesystem::path directory = ZUNDEL_TESTSERVER_DIR;
        TestServer loaded;
        loaded.caPem_ = readFile(directory / "ca.pem");
        loaded.otherCaPem_ = readFile(directory / "other-ca.pem");
        std::istringstream ports(readFile(directory / "ports"));
        std::string name;
        int port = 0;
        // The file is read as pairs of name and port; names not listed below are passed over, and
        // reading stops at the first pair that does not parse.
        while (ports >> name >> port) {
            if (name == "main") loaded.mainPort_ = port;
            if (name == "otherca") loaded.otherCaPort_ = port;
            if (name == "otherhost") loaded.otherHostPort_ = port;
            if (name == "proxy") loaded.proxyPort_ = port;
            if (name == "mute") loaded.mutePort_ = port;
        }
        // readFile gives empty text for a missing file, so a server that is not running shows up
        // here as an empty certificate or a port still at 0.
        if (loaded.caPem_.empty() || loaded.mainPort_ == 0 || loaded.proxyPort_ == 0 || loaded.mutePort_ == 0) {
            throw std::runtime_error("the test server is not running (no state in " + directory.string() +
                                     "); ctest starts it through the fixture testserver.start");
        }
        return loaded;
    }();
    return server;
}

int TestServer::port(std::string_view listener) const {
    if (listener == "main") return mainPort_;
    if (listener == "otherca") return otherCaPort_;
    if (listener == "otherhost") return otherHostPort_;
    if (listener == "proxy") return proxyPort_;
    if (listener == "mute") return mutePort_;
    throw std::invalid_argument("no listener " + std::string(listener));
}

// The slash is added here, so paths are passed without one, as in "stats/" plus a tag.
std::string TestServer::url(std::string_view path, std::string_view listener) const {
    return "https://localhost:" + std::to_string(port(listener)) + "/" + std::string(path);
}

testserver::Stats TestServer::counts(const std::string& tag) const {
    // Straight to the server, whatever proxy the test has set.
    const WithoutProxyVariables direct;
    const auto text = Fetcher::fetchDocument(url("stats/" + tag), trustingTestCa(FetchProfile::Document));
    if (!text) throw std::runtime_error("cannot read the server's counters: " + text.error().logText());
    return testserver::parseStats(*text);
}

WithoutProxyVariables::WithoutProxyVariables() {
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
        cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
}

// Where both spellings are one variable, the first guard saved the real value and the second found
// it already unset. Undoing the second first unsets it again, and the first then puts the value
// back; the other order would end with it unset.
WithoutProxyVariables::~WithoutProxyVariables() {
    while (!cleared_.empty()) cleared_.pop_back();
}

std::string uniqueTag() {
    static std::atomic<unsigned> counter{0};
    std::string tag;
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        for (const char c : std::string(info->name())) {
            if (std::isalnum(static_cast<unsigned char>(c))) tag += c;
        }
    }
    // The random number separates processes running at once, the counter separates calls within
    // one process.
    std::random_device random;
    return tag + "-" + std::to_string(random()) + "-" + std::to_string(counter++);
}

std::string patternBytes(std::size_t length) {
    std::string bytes(length, '\0');
    // The values run from 0 to 250 and start over, so byte 256 is 5 and not 0: a block moved by a
    // power of two does not match.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = patternByte(i);
    return bytes;
}

FetchSettings trustingTestCa(FetchProfile profile) {
    FetchSettings settings = FetchSettings::forProfile(profile);
    settings.trustedRootsPem = TestServer::get().caPem();
    return settings;
}

}  // namespace zundel::test
