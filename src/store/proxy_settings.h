// Which proxy the client uses, computed from the environment by the program
// itself (libcurl's own reading of the environment differs between names).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zundel {

struct ProxySettings {
    // The proxy for every request, as the variable gives it ("host:port",
    // "http://user:password@host:port", ...); empty: connect directly.
    std::string proxy;
    // Hosts reached directly although a proxy is set: a list separated by
    // commas of host names, domain suffixes (a leading "." is optional), IP
    // addresses or CIDR ranges, or "*" for every host. libcurl applies it to
    // each request of a redirect chain.
    std::string noProxy;

    friend bool operator==(const ProxySettings&, const ProxySettings&) = default;
};

// The value of an environment variable, or nothing when it is absent.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Every request the client makes is HTTPS, so the precedence is:
//   proxy:    https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, http_proxy, HTTP_PROXY
//   no proxy: no_proxy, NO_PROXY
// The first variable with a non-empty value wins; an empty variable counts as
// absent. The lower-case name comes before the upper-case one, as with most
// other programs. (On Windows the names are not case-sensitive, so each pair is
// one variable there.)
ProxySettings proxySettingsFrom(const EnvironmentLookup& lookup);

// The same from the process's environment.
ProxySettings proxySettingsFromEnvironment();

}  // namespace zundel
