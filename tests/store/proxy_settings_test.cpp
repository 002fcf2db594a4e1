/*
 * Runs a table of made-up environments through proxySettingsFrom and compares the chosen proxy and
 * no-proxy list with what each row expects. The variables are reached through a callback that
 * answers from the row's own map, so a row is independent of the others and of the machine's
 * settings. The same callback notes each name it is asked for, which lets the test check the
 * lookups as well as the result.
 */
#include "store/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zundel {
namespace {

struct Case {
    const char* name;
    // A name left out makes the callback return nullopt, while a name mapped to "" returns an
    // engaged but empty string. The rows need both, since the two must lead to the same choice.
    std::map<std::string, std::string> environment;
    ProxySettings expected;
};

// Lower case before upper case; HTTPS before ALL before HTTP; empty is absent.
const Case kCases[] = {
    {"nothing set", {}, {"", ""}},
    {"https_proxy", {{"https_proxy", "h:1"}}, {"h:1", ""}},
    {"HTTPS_PROXY", {{"HTTPS_PROXY", "H:1"}}, {"H:1", ""}},
    {"all_proxy", {{"all_proxy", "a:1"}}, {"a:1", ""}},
    {"ALL_PROXY", {{"ALL_PROXY", "A:1"}}, {"A:1", ""}},
    {"http_proxy", {{"http_proxy", "p:1"}}, {"p:1", ""}},
    {"HTTP_PROXY", {{"HTTP_PROXY", "P:1"}}, {"P:1", ""}},
    {"lower before upper", {{"https_proxy", "h:1"}, {"HTTPS_PROXY", "H:1"}}, {"h:1", ""}},
    {"https before all", {{"HTTPS_PROXY", "H:1"}, {"all_proxy", "a:1"}}, {"H:1", ""}},
    {"all before http", {{"ALL_PROXY", "A:1"}, {"http_proxy", "p:1"}}, {"A:1", ""}},
    {"all six", {{"https_proxy", "h:1"}, {"HTTPS_PROXY", "H:1"}, {"all_proxy", "a:1"}, {"ALL_PROXY", "A:1"},
                 {"http_proxy", "p:1"}, {"HTTP_PROXY", "P:1"}}, {"h:1", ""}},
    {"empty counts as absent", {{"https_proxy", ""}, {"HTTPS_PROXY", ""}, {"ALL_PROXY", "A:1"}}, {"A:1", ""}},
    {"value kept as given", {{"HTTP_PROXY", "http://user:pw@proxy.example:3128/"}},
     {"http://user:pw@proxy.example:3128/", ""}},
    {"no_proxy", {{"no_proxy", "localhost,.example"}}, {"", "localhost,.example"}},
    {"NO_PROXY", {{"NO_PROXY", "*"}}, {"", "*"}},
    {"no_proxy before NO_PROXY", {{"no_proxy", "a"}, {"NO_PROXY", "b"}, {"HTTPS_PROXY", "H:1"}}, {"H:1", "a"}},
    {"empty no_proxy counts as absent", {{"no_proxy", ""}, {"NO_PROXY", "b"}}, {"", "b"}},
    {"other variables ignored", {{"ftp_proxy", "f:1"}, {"SOCKS_PROXY", "s:1"}, {"https_proxy_x", "x"}}, {"", ""}},
};

TEST(ProxySettings, PrecedenceAmongTheVariables) {
    for (const Case& c : kCases) {
        std::vector<std::string> asked;
        const ProxySettings settings = proxySettingsFrom([&](std::string_view name) -> std::optional<std::string> {
            asked.emplace_back(name);
            auto it = c.environment.find(std::string(name));
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(settings.proxy, c.expected.proxy) << c.name;
        EXPECT_EQ(settings.noProxy, c.expected.noProxy) << c.name;
        // Names are looked up exactly, never by a pattern.
        for (const auto& name : asked) {
            // Checks only that no other name is asked for. A lookup that stops at the first
            // variable with a value, and so asks for fewer than these eight, passes too.
            EXPECT_TRUE(name == "https_proxy" || name == "HTTPS_PROXY" || name == "all_proxy" || name == "ALL_PROXY" ||
                        name == "http_proxy" || name == "HTTP_PROXY" || name == "no_proxy" || name == "NO_PROXY")
                << c.name << ": asked for " << name;
        }
    }
}

}  // namespace
}  // namespace zundel
