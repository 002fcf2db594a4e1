#include "store/fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/build_settings.h"
#include "base/fatal.h"
#include "base/try.h"
#include "store/proxy_settings.h"

namespace zundel {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl hands a received chunk of up to this size to the write callback;
// it is also the size of each document read.
constexpr long kReceiveBufferSize = 64 * 1024;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) ZUNDEL_FATAL("libcurl cannot be initialised");
    });
}

// Options whose failure means this build of libcurl lacks something we rely on.
template <class T>
void setRequired(CURL* easy, CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) {
        ZUNDEL_FATAL(std::string("libcurl refused a required option: ") + curl_easy_strerror(code));
    }
}

std::string millisecondsText(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    if (count % 1000 == 0) {
        const auto seconds = count / 1000;
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    return std::to_string(count) + " ms";
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

// The host part of `url` in lower case, or empty when it has none.
std::string hostOf(const char* url) {
    std::string host;
    CURLU* parsed = curl_url();
    if (parsed == nullptr) ZUNDEL_FATAL("out of memory");
    if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            host = part;
            curl_free(part);
        }
    }
    curl_url_cleanup(parsed);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

// One transfer slot: an easy handle with its own multi handle, which keeps the
// slot's connection open between requests. Slots are used by one thread at a
// time and move between threads through the client's pool. (libcurl's shared
// connection cache is not safe for concurrent threads, so the pool is ours.)
struct Channel {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string host;  // where its connection leads, for choosing a slot

    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
};

}  // namespace

// ---------------------------------------------------------------------------

FetchSettings FetchSettings::forProfile(FetchProfile profile) {
    FetchSettings settings;
    settings.connectTimeout = std::chrono::seconds(30);
    settings.headTimeout = std::chrono::seconds(30);
    settings.idleLifetime = std::chrono::seconds(15);
    settings.maxRedirects = 10;
    settings.maxHeadBytes = 64 * 1024;
    settings.keepAliveIdle = std::chrono::seconds(30);
    settings.keepAliveInterval = std::chrono::seconds(15);
    switch (profile) {
        case FetchProfile::Document:
            settings.bodyIdleTimeout = std::chrono::seconds(30);
            settings.idleConnections = 10;
            settings.idleConnectionsPerHost = 3;
            break;
        case FetchProfile::Object:
            settings.bodyIdleTimeout = std::chrono::milliseconds(0);
            settings.bodyProgressWindow = std::chrono::seconds(60);
            settings.bodyProgressBytes = 1024;
            settings.idleConnections = 8;
            settings.idleConnectionsPerHost = 8;
            break;
    }
    return settings;
}

// The client's shared state: its settings, the idle slots, and a libcurl share
// object through which the slots share resolved names and TLS sessions.
class Fetcher::Pool {
public:
    explicit Pool(FetchSettings settings) : settings_(std::move(settings)) {
        initCurlOnce();
        if (settings_.trustedRootsPem.empty()) settings_.trustedRootsPem = std::string(settings::trustedRootsPem());
        share_ = curl_share_init();
        if (share_ == nullptr) ZUNDEL_FATAL("out of memory");
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Pool::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    ~Pool() {
        idle_.clear();  // every easy handle must be gone before the share
        curl_share_cleanup(share_);
    }

    const FetchSettings& settings() const { return settings_; }

    // An idle slot, preferably one whose connection leads to `host`, or a new one.
    std::unique_ptr<Channel> take(const std::string& host) {
        {
            std::lock_guard guard(mutex_);
            if (!idle_.empty()) {
                auto it = std::find_if(idle_.rbegin(), idle_.rend(),
                                       [&](const auto& channel) { return channel->host == host; });
                auto chosen = it != idle_.rend() ? std::prev(it.base()) : std::prev(idle_.end());
                auto channel = std::move(*chosen);
                idle_.erase(chosen);
                return channel;
            }
        }
        return makeChannel();
    }

    // Keeps a slot whose transfer ended cleanly, within the idle limits.
    void giveBack(std::unique_ptr<Channel> channel) {
        std::unique_ptr<Channel> surplus;  // closed after the lock is released
        std::lock_guard guard(mutex_);
        const auto sameHost = std::count_if(idle_.begin(), idle_.end(),
                                            [&](const auto& other) { return other->host == channel->host; });
        if (idle_.size() >= settings_.idleConnections ||
            static_cast<std::size_t>(sameHost) >= settings_.idleConnectionsPerHost) {
            surplus = std::move(channel);
        } else {
            idle_.push_back(std::move(channel));
        }
    }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Pool*>(self)->locks_.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Pool*>(self)->locks_.at(static_cast<std::size_t>(data)).unlock();
    }

    std::unique_ptr<Channel> makeChannel() {
        auto channel = std::make_unique<Channel>();
        channel->multi = curl_multi_init();
        channel->easy = curl_easy_init();
        if (channel->multi == nullptr || channel->easy == nullptr) ZUNDEL_FATAL("out of memory");
        curl_multi_setopt(channel->multi, CURLMOPT_MAXCONNECTS, 1L);

        CURL* easy = channel->easy;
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

        // Trust: only our roots. The blob replaces the CA file; the CA
        // directory (a default of the Linux library) is switched off, where the
        // TLS backend has one at all.
        setRequired(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        setRequired(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        setRequired(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_blob roots{settings_.trustedRootsPem.data(), settings_.trustedRootsPem.size(), CURL_BLOB_COPY};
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
        return channel;
    }

    FetchSettings settings_;
    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Channel>> idle_;
};

// ---------------------------------------------------------------------------

// One request and its response, driven by the thread that holds it.
//
// Redirects are followed here rather than by libcurl: libcurl percent-encodes
// the path of a URL before sending it, so every request names its target
// explicitly, taken unchanged from the URL text.
class ObjectStream::Transfer {
public:
    Transfer(std::shared_ptr<Fetcher::Pool> pool, std::string url)
        : pool_(std::move(pool)), url_(std::move(url)), settings_(pool_->settings()) {}

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    ~Transfer() {
        if (!channel_) return;
        if (attached_) curl_multi_remove_handle(channel_->multi, channel_->easy);
        // Detach our buffers from the slot before anyone else gets it.
        curl_easy_setopt(channel_->easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
        const bool clean = finished_ && !failure_ && overflowPos_ == overflow_.size();
        if (clean) {
            channel_->host = hostOf(currentUrl_.c_str());
            pool_->giveBack(std::move(channel_));
        }
        // Otherwise the slot goes, and with it a connection in an unknown state.
    }

    // Sends the request, follows redirects, and waits for the final response head.
    Status open() {
        channel_ = pool_->take(hostOf(url_.c_str()));
        CURL* easy = channel_->easy;
        const ProxySettings proxy = proxySettingsFromEnvironment();
        // Always set both, so that libcurl never reads the environment itself.
        setRequired(easy, CURLOPT_PROXY, proxy.proxy.c_str());
        setRequired(easy, CURLOPT_NOPROXY, proxy.noProxy.c_str());
        setRequired(easy, CURLOPT_ERRORBUFFER, errorText_.data());
        setRequired(easy, CURLOPT_PREREQFUNCTION, &Transfer::onRequest);
        setRequired(easy, CURLOPT_PREREQDATA, this);
        setRequired(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        setRequired(easy, CURLOPT_HEADERDATA, this);
        setRequired(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        setRequired(easy, CURLOPT_WRITEDATA, this);

        std::string next = url_;
        for (long redirects = 0;; ++redirects) {
            request(next);
            drive([this] { return headDone_; });
            if (failure_) return fail(*failure_);
            if (!redirect_) break;
            if (redirects == settings_.maxRedirects) {
                return failWith("more than " + std::to_string(settings_.maxRedirects) + " redirects");
            }
            auto target = resolveLocation();
            if (!target) return failWith(std::move(target.error()));
            next = std::move(*target);
        }
        if (failedStatus()) return failWith("HTTP status " + std::to_string(status_));
        return {};
    }

    Result<std::size_t> read(std::span<char> buffer) {
        if (buffer.empty()) ZUNDEL_FATAL("ObjectStream::read needs a buffer of at least one byte");
        target_ = buffer;
        delivered_ = takeOverflow();
        // Receive again once the reader can take a whole chunk, or when it
        // has nothing else to read.
        if (delivered_ == 0 || target_.size() - delivered_ >= largestChunk_) resume();
        // Wait for the first bytes, unless the overflow gave some.
        if (delivered_ == 0 && !failure_ && !finished_) drive([this] { return delivered_ > 0; });
        // Then take what has already arrived, without waiting, while a chunk
        // as large as the largest so far still fits: every short read costs
        // the reader a write and a hash call, and a chunk that does not fit
        // is copied twice.
        while (delivered_ > 0 && !failure_ && !finished_ && target_.size() - delivered_ >= largestChunk_) {
            const std::size_t before = delivered_;
            if (!perform()) break;
            if (delivered_ == before) break;
        }
        target_ = {};
        if (delivered_ > 0) return delivered_;  // a failure that came with them waits for the next read
        if (failure_) return fail(*failure_);
        return 0;
    }

private:
    bool failedStatus() const { return status_ >= 400 && status_ <= 599; }

    // Starts one request of the chain on the slot (again, after a redirect,
    // where the slot keeps the connection if the redirect's response ended).
    void request(const std::string& url) {
        CURL* easy = channel_->easy;
        if (attached_) {
            curl_multi_remove_handle(channel_->multi, easy);
            attached_ = false;
        }
        currentUrl_ = url;
        // libcurl parses the URL for its scheme, host and port, and refuses
        // what it cannot parse; the request line carries the URL's own text.
        requestTarget_ = requestTargetOf(url);
        setRequired(easy, CURLOPT_URL, currentUrl_.c_str());
        setRequired(easy, CURLOPT_REQUEST_TARGET, requestTarget_.c_str());
        errorText_[0] = '\0';
        requestPending_ = false;
        headBytes_ = 0;
        location_.clear();
        headDone_ = false;
        redirect_ = false;
        status_ = 0;
        finished_ = false;
        if (curl_multi_add_handle(channel_->multi, easy) != CURLM_OK) ZUNDEL_FATAL("curl_multi_add_handle failed");
        attached_ = true;
    }

    // The path, query and all that follows the authority of `url`, unchanged,
    // without a fragment; "/" when there is nothing.
    static std::string requestTargetOf(std::string_view url) {
        const std::size_t scheme = url.find("://");
        if (scheme == std::string_view::npos) return "/";
        const std::size_t start = url.find_first_of("/?#", scheme + 3);
        if (start == std::string_view::npos) return "/";
        std::string_view target = url.substr(start);
        target = target.substr(0, target.find('#'));
        if (target.empty()) return "/";
        std::string text;
        if (target.front() == '?') text = "/";
        text.append(target);
        return text;
    }

    // The absolute URL that the redirect's Location names.
    std::expected<std::string, std::string> resolveLocation() {
        std::string resolved;
        CURLU* parsed = curl_url();
        if (parsed == nullptr) ZUNDEL_FATAL("out of memory");
        constexpr unsigned flags = CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME;
        CURLUcode code = curl_url_set(parsed, CURLUPART_URL, currentUrl_.c_str(), flags);
        if (code == CURLUE_OK) code = curl_url_set(parsed, CURLUPART_URL, location_.c_str(), flags);
        char* text = nullptr;
        if (code == CURLUE_OK) code = curl_url_get(parsed, CURLUPART_URL, &text, 0);
        if (code == CURLUE_OK) {
            resolved = text;
            curl_free(text);
        }
        curl_url_cleanup(parsed);
        if (code != CURLUE_OK) {
            return std::unexpected("redirect to a URL that cannot be parsed (" + location_ + "): " +
                                   curl_url_strerror(code));
        }
        return resolved;
    }

    // Runs the transfer until `done()` holds, it ends, or a timeout of ours
    // fires; libcurl's own failures and ours become `failure_`.
    template <class Done>
    void drive(Done done) {
        while (!done() && !finished_ && !failure_) {
            if (!perform() || done() || finished_) return;

            const auto now = Clock::now();
            auto wait = std::chrono::milliseconds(1000);
            if (requestPending_ && settings_.headTimeout.count() > 0) {
                const auto deadline = requestSentAt_ + settings_.headTimeout;
                if (now >= deadline) {
                    failWith("no response head within " + millisecondsText(settings_.headTimeout));
                    return;
                }
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            }
            if (headDone_ && settings_.bodyProgressWindow.count() > 0) {
                const auto deadline = progressAt_ + settings_.bodyProgressWindow;
                if (now >= deadline) {
                    failWith("the body advanced by less than " + std::to_string(settings_.bodyProgressBytes) +
                             " bytes in " + millisecondsText(settings_.bodyProgressWindow));
                    return;
                }
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            }
            if (headDone_ && settings_.bodyIdleTimeout.count() > 0) {
                const auto deadline = lastDataAt_ + settings_.bodyIdleTimeout;
                if (now >= deadline) {
                    failWith("no data for " + millisecondsText(settings_.bodyIdleTimeout));
                    return;
                }
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            }
            const CURLMcode polled =
                curl_multi_poll(channel_->multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
            if (polled != CURLM_OK) {
                failWith(curl_multi_strerror(polled));
                return;
            }
        }
    }

    // Lets libcurl do what it can without waiting: send, receive what has
    // arrived (into `onBody`), notice the end. False once the transfer failed.
    bool perform() {
        int running = 0;
        const CURLMcode performed = curl_multi_perform(channel_->multi, &running);
        if (performed != CURLM_OK) {
            failWith(curl_multi_strerror(performed));
            return false;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(channel_->multi, &queued)) {
            if (message->msg == CURLMSG_DONE) finish(message->data.result);
        }
        return !failure_;
    }

    // Moves what waits in `overflow_` to the front of `target_`; how much.
    std::size_t takeOverflow() {
        const std::size_t count = std::min(target_.size(), overflow_.size() - overflowPos_);
        if (count == 0) return 0;
        std::memcpy(target_.data(), overflow_.data() + overflowPos_, count);
        overflowPos_ += count;
        if (overflowPos_ == overflow_.size()) {
            overflow_.clear();
            overflowPos_ = 0;
        }
        return count;
    }

    void finish(CURLcode result) {
        finished_ = true;
        requestPending_ = false;
        if (result == CURLE_OK) {
            if (!headDone_) {  // cannot happen with HTTP, but never wait for a head that will not come
                curl_easy_getinfo(channel_->easy, CURLINFO_RESPONSE_CODE, &status_);
                headDone_ = true;
            }
            return;
        }
        // The body of a redirect or of a failed status is not ours; its
        // failure only costs the connection.
        if (headDone_ && (redirect_ || failedStatus())) return;
        if (!abortCause_.empty()) {
            failWith(abortCause_);
        } else if (errorText_[0] != '\0') {
            failWith(errorText_.data());
        } else {
            failWith(curl_easy_strerror(result));
        }
    }

    // The failure of this transfer: before the final head it is the request's,
    // after it the body's.
    std::unexpected<Error> failWith(std::string cause) {
        if (!failure_) {
            const bool reading = headDone_ && !redirect_ && !failedStatus();
            failure_ = Error(reading ? "reading " + url_ : "fetching " + url_).because(std::move(cause));
        }
        return std::unexpected(*failure_);
    }

    static int onRequest(void* self, char*, char*, int, int) {
        auto& transfer = *static_cast<Transfer*>(self);
        transfer.requestSentAt_ = Clock::now();
        transfer.requestPending_ = true;
        return CURL_PREREQFUNC_OK;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        std::string_view line(data, size * count);
        if (startsWithNoCase(line, "HTTP/")) {  // a new response begins (after a 1xx one)
            transfer.headBytes_ = 0;
            transfer.location_.clear();
        }
        transfer.headBytes_ += line.size();
        if (transfer.headBytes_ > transfer.settings_.maxHeadBytes) {
            transfer.abortCause_ =
                "the response head is longer than " + std::to_string(transfer.settings_.maxHeadBytes) + " bytes";
            return 0;
        }
        if (startsWithNoCase(line, "location:")) {
            std::string_view value = line.substr(std::strlen("location:"));
            const auto first = value.find_first_not_of(" \t");
            const auto last = value.find_last_not_of(" \t\r\n");
            transfer.location_ = first == std::string_view::npos ? std::string()
                                                                  : std::string(value.substr(first, last - first + 1));
        }
        if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(transfer.channel_->easy, CURLINFO_RESPONSE_CODE, &code);
            if (code < 100 || code > 199) {  // not an interim response
                transfer.headDone_ = true;
                transfer.requestPending_ = false;
                transfer.status_ = code;
                transfer.redirect_ = code >= 300 && code <= 399 && !transfer.location_.empty();
                transfer.lastDataAt_ = Clock::now();
                transfer.progressAt_ = transfer.lastDataAt_;
                transfer.progressBytes_ = transfer.bodyBytes_;
            }
        }
        return line.size();
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        // Bodies of redirects and of failed responses are not ours to deliver.
        if (!transfer.headDone_ || transfer.redirect_ || transfer.failedStatus()) return length;
        transfer.lastDataAt_ = Clock::now();
        transfer.bodyBytes_ += length;
        if (transfer.bodyBytes_ - transfer.progressBytes_ >= transfer.settings_.bodyProgressBytes) {
            transfer.progressAt_ = transfer.lastDataAt_;
            transfer.progressBytes_ = transfer.bodyBytes_;
        }
        transfer.largestChunk_ = std::max(transfer.largestChunk_, length);
        const std::size_t room = transfer.target_.size() - transfer.delivered_;
        const std::size_t direct = std::min(room, length);
        if (direct > 0) {
            std::memcpy(transfer.target_.data() + transfer.delivered_, data, direct);
            transfer.delivered_ += direct;
        }
        if (direct < length) {
            if (transfer.overflow_.capacity() == 0) transfer.overflow_.reserve(static_cast<std::size_t>(kReceiveBufferSize));
            transfer.overflow_.insert(transfer.overflow_.end(), data + direct, data + length);
        }
        if (transfer.target_.size() - transfer.delivered_ < transfer.largestChunk_) transfer.holdBack();
        return length;
    }

    // The reader's buffer cannot take another chunk: libcurl stops receiving
    // until the next read, so the rest of the body waits in the socket rather
    // than in `overflow_`. Only while more than one receive buffer of the body
    // is still to come: libcurl keeps what it receives while paused aside, and
    // drops it if the body ends in the same receive (7.88 does that).
    void holdBack() {
        if (paused_) return;
        curl_off_t length = -1;
        if (curl_easy_getinfo(channel_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return;
        if (length < 0 || static_cast<std::uint64_t>(length) <= bodyBytes_ + static_cast<std::uint64_t>(kReceiveBufferSize)) return;
        if (curl_easy_pause(channel_->easy, CURLPAUSE_RECV) == CURLE_OK) paused_ = true;
    }

    // Receives again after `holdBack`. What libcurl kept aside arrives at
    // once. The time paused was the reader's, not the server's: the body's
    // progress is measured from now.
    void resume() {
        if (!paused_) return;
        paused_ = false;
        lastDataAt_ = Clock::now();
        progressAt_ = lastDataAt_;
        progressBytes_ = bodyBytes_;
        const CURLcode resumed = curl_easy_pause(channel_->easy, CURLPAUSE_CONT);
        if (resumed != CURLE_OK) failWith(curl_easy_strerror(resumed));
    }

    std::shared_ptr<Fetcher::Pool> pool_;
    const std::string url_;  // as the caller gave it: the error messages name it
    const FetchSettings& settings_;
    std::unique_ptr<Channel> channel_;
    bool attached_ = false;
    std::array<char, CURL_ERROR_SIZE + 1> errorText_{};

    // The request of the chain in flight.
    std::string currentUrl_;
    std::string requestTarget_;
    bool requestPending_ = false;
    Clock::time_point requestSentAt_{};

    // Its response head.
    std::size_t headBytes_ = 0;
    std::string location_;
    bool headDone_ = false;
    bool redirect_ = false;
    long status_ = 0;
    std::string abortCause_;

    // The body: bytes go straight into the reader's buffer; what does not fit
    // waits in `overflow_` for the next read (at most one chunk while libcurl
    // can be held back, see `holdBack`).
    std::span<char> target_;
    std::size_t delivered_ = 0;
    std::vector<char> overflow_;
    std::size_t overflowPos_ = 0;
    std::size_t largestChunk_ = 0;  // the largest that libcurl has handed over
    bool paused_ = false;           // receiving stopped by `holdBack`
    Clock::time_point lastDataAt_{};
    // The body's bytes so far, and when and at how many it last advanced by
    // the settings' progress bytes (or its head arrived).
    std::uint64_t bodyBytes_ = 0;
    Clock::time_point progressAt_{};
    std::uint64_t progressBytes_ = 0;

    bool finished_ = false;
    std::optional<Error> failure_;
};

// ---------------------------------------------------------------------------

Fetcher::Fetcher(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
Fetcher::Fetcher(Fetcher&&) noexcept = default;
Fetcher& Fetcher::operator=(Fetcher&&) noexcept = default;
Fetcher::~Fetcher() = default;

Fetcher Fetcher::forObjects() { return forObjects(FetchSettings::forProfile(FetchProfile::Object)); }

Fetcher Fetcher::forObjects(FetchSettings settings) { return Fetcher(std::make_shared<Pool>(std::move(settings))); }

Result<ObjectStream> Fetcher::openObject(std::string_view url) const {
    if (!pool_) ZUNDEL_FATAL("openObject on a moved-from Fetcher");
    auto transfer = std::make_unique<ObjectStream::Transfer>(pool_, std::string(url));
    ZUNDEL_TRY(transfer->open());
    return ObjectStream(std::move(transfer));
}

Result<std::string> Fetcher::fetchDocument(std::string_view url) {
    return fetchDocument(url, FetchSettings::forProfile(FetchProfile::Document));
}

Result<std::string> Fetcher::fetchDocument(std::string_view url, const FetchSettings& settings) {
    // A client of its own: no connection survives from one document to the next.
    const Fetcher client(std::make_shared<Pool>(settings));
    auto stream = ZUNDEL_TRY(client.openObject(url));
    std::string body;
    for (;;) {
        if (body.size() == kDocumentLimit) return fail(std::string(url) + " is too large to be a manifest");
        const std::size_t start = body.size();
        const std::size_t chunk = std::min<std::size_t>(kReceiveBufferSize, kDocumentLimit - start);
        body.resize(start + chunk);
        auto count = ZUNDEL_TRY(stream.read(std::span<char>(body.data() + start, chunk)));
        body.resize(start + count);
        if (count == 0) return body;
    }
}

ObjectStream::ObjectStream(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
ObjectStream::ObjectStream(ObjectStream&&) noexcept = default;
ObjectStream& ObjectStream::operator=(ObjectStream&&) noexcept = default;
ObjectStream::~ObjectStream() = default;

Result<std::size_t> ObjectStream::read(std::span<char> buffer) {
    if (!transfer_) ZUNDEL_FATAL("read from a moved-from ObjectStream");
    return transfer_->read(buffer);
}

}  // namespace zundel
