#include "store/fetch_pool.h"

#include <algorithm>
#include <string_view>

#include "base/build_settings.h"
#include "platform/tls_calls.h"

namespace zundel {

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) ZUNDEL_FATAL("libcurl cannot be initialised");
        platform::serialiseTlsHandleCalls();
    });
}

}  // namespace

Fetcher::Pool::Pool(FetchSettings settings) : settings_(std::move(settings)) {
    initCurlOnce();
    share_ = curl_share_init();
    if (share_ == nullptr) ZUNDEL_FATAL("out of memory");
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

Fetcher::Pool::~Pool() {
    idle_.clear();  // every easy handle must be gone before the share
    curl_share_cleanup(share_);
}

std::unique_ptr<CurlSlot> Fetcher::Pool::take(const std::string& host) {
    {
        std::lock_guard guard(mutex_);
        if (!idle_.empty()) {
            auto it = std::find_if(idle_.rbegin(), idle_.rend(),
                                   [&](const auto& slot) { return slot->host == host; });
            auto chosen = it != idle_.rend() ? std::prev(it.base()) : std::prev(idle_.end());
            auto slot = std::move(*chosen);
            idle_.erase(chosen);
            return slot;
        }
    }
    return makeSlot();
}

void Fetcher::Pool::giveBack(std::unique_ptr<CurlSlot> slot) {
    std::unique_ptr<CurlSlot> surplus;  // closed after the lock is released
    std::lock_guard guard(mutex_);
    const auto sameHost = std::count_if(idle_.begin(), idle_.end(),
                                        [&](const auto& other) { return other->host == slot->host; });
    if (idle_.size() >= settings_.idleConnections ||
        static_cast<std::size_t>(sameHost) >= settings_.idleConnectionsPerHost) {
        surplus = std::move(slot);
    } else {
        idle_.push_back(std::move(slot));
    }
}

void Fetcher::Pool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Pool*>(self)->locks_.at(static_cast<std::size_t>(data)).lock();
}
void Fetcher::Pool::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Pool*>(self)->locks_.at(static_cast<std::size_t>(data)).unlock();
}

std::unique_ptr<CurlSlot> Fetcher::Pool::makeSlot() {
    auto slot = std::make_unique<CurlSlot>();
    slot->multi = curl_multi_init();
    slot->easy = curl_easy_init();
    if (slot->multi == nullptr || slot->easy == nullptr) ZUNDEL_FATAL("out of memory");
    curl_multi_setopt(slot->multi, CURLMOPT_MAXCONNECTS, 1L);

    CURL* easy = slot->easy;
    setRequired(easy, CURLOPT_SHARE, share_);
    setRequired(easy, CURLOPT_NOSIGNAL, 1L);
    setRequired(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // HTTPS only; the same HTTP/1.1 on both editions.
    setRequired(easy, CURLOPT_PROTOCOLS_STR, "https");
    setRequired(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Redirects are followed by the transfer itself (see there).
    setRequired(easy, CURLOPT_FOLLOWLOCATION, 0L);
    setRequired(easy, CURLOPT_PATH_AS_IS, 1L);
    if (settings_.connectTimeout.count() > 0) {
        setRequired(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
    }
    setRequired(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(settings_.idleLifetime.count()));
    if (settings_.keepAliveIdle.count() > 0) {
        setRequired(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        setRequired(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings_.keepAliveIdle.count()));
        setRequired(easy, CURLOPT_TCP_KEEPINTVL,
                    static_cast<long>(std::max(settings_.keepAliveInterval.count(), std::int64_t{1})));
    }
    setRequired(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // Trust: only our roots (the settings' own, or the built-in ones, which
    // the first connection of the run inflates). The blob replaces the CA
    // file; the CA directory (a default of the Linux library) is switched
    // off, where the TLS backend has one at all.
    setRequired(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setRequired(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    setRequired(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    const std::string_view pem =
        settings_.trustedRootsPem.empty() ? settings::trustedRootsPem() : std::string_view(settings_.trustedRootsPem);
    curl_blob roots{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
    setRequired(easy, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &roots);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
    // Revocation is checked where the TLS backend does it (Schannel), but
    // a revocation server that cannot be reached does not fail the request.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    return slot;
}

}  // namespace zundel
