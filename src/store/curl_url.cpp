/*
 * Parses and joins URLs through libcurl's URL API. Each public function fills a fresh handle of
 * its own and reads the wanted part back as text, and the handle is freed on every way out. No
 * state is shared, so threads may call them concurrently.
 */
#include "store/curl_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/fatal.h"

namespace zundel {

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

CurlUrl newUrl() {
    CurlUrl url(curl_url());
    if (!url) ZUNDEL_FATAL("out of memory");
    return url;
}

// A part of `url` as text; libcurl's code when it has none.
CURLUcode getPart(const CurlUrl& url, CURLUPart part, std::string& text) {
    // libcurl allocates the text it returns, so it is copied and then released with curl_free; on
    // failure `text` is left untouched.
    char* got = nullptr;
    const CURLUcode code = curl_url_get(url.get(), part, &got, 0);
    if (code == CURLUE_OK) {
        text = got;
        curl_free(got);
    }
    return code;
}

}  // namespace

std::string hostOf(const std::string& url) {
    std::string host;
    const CurlUrl parsed = newUrl();
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK)
        getPart(parsed, CURLUPART_HOST, host);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

std::expected<std::string, std::string> resolveReference(const std::string& base, const std::string& reference) {
    // libcurl would take a blank reference as the base itself.
    if (reference.empty()) return std::unexpected(std::string("redirect to a URL that cannot be parsed (): it is blank"));
    std::string resolved;
    const CurlUrl parsed = newUrl();
    constexpr unsigned flags = CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME;
    CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), flags);
    // Setting a URL on a handle that already holds one resolves it against that one: base path
    // /a/b with reference c gives /a/c, while an absolute reference replaces the base.
    if (code == CURLUE_OK) code = curl_url_set(parsed.get(), CURLUPART_URL, reference.c_str(), flags);
    if (code == CURLUE_OK) code = getPart(parsed, CURLUPART_URL, resolved);
    if (code != CURLUE_OK) {
        return std::unexpected("redirect to a URL that cannot be parsed (" + reference + "): " +
                               curl_url_strerror(code));
    }
    return resolved;
}

}  // namespace zundel
