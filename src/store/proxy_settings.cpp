#include "store/proxy_settings.h"


#include "platform/env.h"

namespace zundel {

namespace {

std::string firstNonEmpty(const EnvironmentLookup& lookup, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        if (auto value = lookup(name); value && !value->empty()) return *value;
    }
    return {};
}

}  // namespace

ProxySettings proxySettingsFrom(const EnvironmentLookup& lookup) {
    ProxySettings settings;
    settings.proxy =
        firstNonEmpty(lookup, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY"});
    settings.noProxy = firstNonEmpty(lookup, {"no_proxy", "NO_PROXY"});
    return settings;
}

ProxySettings proxySettingsFromEnvironment() {
    return proxySettingsFrom([](std::string_view name) { return platform::getEnv(name); });
}

}  // namespace zundel
