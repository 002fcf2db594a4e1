// One request and its response, driven by the thread that holds it: the
// implementation of ObjectStream, and of Fetcher::openObject that starts one.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "base/try.h"
#include "store/curl_url.h"
#include "store/fetch_pool.h"
#include "store/fetcher.h"
#include "store/proxy_settings.h"
#include "store/url_text.h"

namespace zundel {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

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
        if (!slot_) return;
        if (attached_) curl_multi_remove_handle(slot_->multi, slot_->easy);
        // Detach our buffers from the slot before anyone else gets it.
        curl_easy_setopt(slot_->easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
        const bool clean = exchange_.finished && !failure_ && overflowPos_ == overflow_.size();
        if (clean) {
            slot_->host = hostOf(exchange_.url);
            pool_->giveBack(std::move(slot_));
        }
        // Otherwise the slot goes, and with it a connection in an unknown state.
    }

    // Sends the request, follows redirects, and waits for the final response head.
    [[nodiscard]] Status open() {
        slot_ = pool_->take(hostOf(url_));
        CURL* easy = slot_->easy;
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
            drive([this] { return exchange_.headDone; });
            if (failure_) return fail(*failure_);
            if (!exchange_.redirect) break;
            if (redirects == settings_.maxRedirects) {
                return failWith("more than " + std::to_string(settings_.maxRedirects) + " redirects");
            }
            auto target = resolveReference(exchange_.url, *exchange_.location);
            if (!target) return failWith(std::move(target.error()));
            next = std::move(*target);
        }
        if (failedStatus()) return failWith("HTTP status " + std::to_string(exchange_.status));
        return {};
    }

    [[nodiscard]] Result<std::size_t> read(std::span<char> buffer) {
        if (buffer.empty()) ZUNDEL_FATAL("ObjectStream::read needs a buffer of at least one byte");
        target_ = buffer;
        delivered_ = takeOverflow();
        // Receive again once the reader can take a whole chunk, or when it
        // has nothing else to read.
        if (delivered_ == 0 || target_.size() - delivered_ >= largestChunk_) resume();
        // Wait for the first bytes, unless the overflow gave some.
        if (delivered_ == 0 && !failure_ && !exchange_.finished) drive([this] { return delivered_ > 0; });
        // Then take what has already arrived, without waiting, while a chunk
        // as large as the largest so far still fits: every short read costs
        // the reader a write and a hash call, and a chunk that does not fit
        // is copied twice.
        while (delivered_ > 0 && !failure_ && !exchange_.finished && target_.size() - delivered_ >= largestChunk_) {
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
    bool failedStatus() const { return exchange_.status >= 400 && exchange_.status <= 599; }

    // Starts one request of the chain on the slot (again, after a redirect,
    // where the slot keeps the connection if the redirect's response ended).
    void request(const std::string& url) {
        CURL* easy = slot_->easy;
        if (attached_) {
            curl_multi_remove_handle(slot_->multi, easy);
            attached_ = false;
        }
        exchange_ = {};
        exchange_.url = url;
        // libcurl parses the URL for its scheme, host and port, and refuses
        // what it cannot parse; the request line carries the URL's own text.
        exchange_.requestTarget = requestTargetOf(url);
        setRequired(easy, CURLOPT_URL, exchange_.url.c_str());
        setRequired(easy, CURLOPT_REQUEST_TARGET, exchange_.requestTarget.c_str());
        errorText_[0] = '\0';
        if (curl_multi_add_handle(slot_->multi, easy) != CURLM_OK) ZUNDEL_FATAL("curl_multi_add_handle failed");
        attached_ = true;
    }

    // Runs the transfer until `done()` holds, it ends, or a timeout of ours
    // fires; libcurl's own failures and ours become `failure_`.
    template <class Done>
    void drive(Done done) {
        while (!done() && !exchange_.finished && !failure_) {
            if (!perform() || done() || exchange_.finished) return;

            const auto now = Clock::now();
            auto wait = std::chrono::milliseconds(1000);
            if (exchange_.requestPending && settings_.headTimeout.count() > 0) {
                const auto deadline = exchange_.requestSentAt + settings_.headTimeout;
                if (now >= deadline) {
                    failWith("no response head within " + millisecondsText(settings_.headTimeout));
                    return;
                }
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            }
            if (exchange_.headDone && settings_.bodyProgressWindow.count() > 0) {
                const auto deadline = progressAt_ + settings_.bodyProgressWindow;
                if (now >= deadline) {
                    failWith("the body advanced by less than " + std::to_string(settings_.bodyProgressBytes) +
                             " bytes in " + millisecondsText(settings_.bodyProgressWindow));
                    return;
                }
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            }
            if (exchange_.headDone && settings_.bodyIdleTimeout.count() > 0) {
                const auto deadline = lastDataAt_ + settings_.bodyIdleTimeout;
                if (now >= deadline) {
                    failWith("no data for " + millisecondsText(settings_.bodyIdleTimeout));
                    return;
                }
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            }
            const CURLMcode polled =
                curl_multi_poll(slot_->multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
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
        const CURLMcode performed = curl_multi_perform(slot_->multi, &running);
        if (performed != CURLM_OK) {
            failWith(curl_multi_strerror(performed));
            return false;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(slot_->multi, &queued)) {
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
        exchange_.finished = true;
        exchange_.requestPending = false;
        if (result == CURLE_OK) {
            if (!exchange_.headDone) {  // cannot happen with HTTP, but never wait for a head that will not come
                curl_easy_getinfo(slot_->easy, CURLINFO_RESPONSE_CODE, &exchange_.status);
                exchange_.headDone = true;
            }
            return;
        }
        // The body of a redirect or of a failed status is not ours; its
        // failure only costs the connection.
        if (exchange_.headDone && (exchange_.redirect || failedStatus())) return;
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
            const bool reading = exchange_.headDone && !exchange_.redirect && !failedStatus();
            failure_ = Error(reading ? "reading " + url_ : "fetching " + url_).because(std::move(cause));
        }
        return std::unexpected(*failure_);
    }

    static int onRequest(void* self, char*, char*, int, int) {
        auto& transfer = *static_cast<Transfer*>(self);
        transfer.exchange_.requestSentAt = Clock::now();
        transfer.exchange_.requestPending = true;
        return CURL_PREREQFUNC_OK;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        std::string_view line(data, size * count);
        if (startsWithNoCase(line, "HTTP/")) {  // a new response begins (after a 1xx one)
            transfer.exchange_.headBytes = 0;
            transfer.exchange_.location.reset();
        }
        transfer.exchange_.headBytes += line.size();
        if (transfer.exchange_.headBytes > transfer.settings_.maxHeadBytes) {
            transfer.abortCause_ =
                "the response head is longer than " + std::to_string(transfer.settings_.maxHeadBytes) + " bytes";
            return 0;
        }
        if (auto location = locationValue(line)) transfer.exchange_.location = std::move(location);
        if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(transfer.slot_->easy, CURLINFO_RESPONSE_CODE, &code);
            if (code < 100 || code > 199) {  // not an interim response
                transfer.exchange_.headDone = true;
                transfer.exchange_.requestPending = false;
                transfer.exchange_.status = code;
                // A redirect names where it leads; one whose Location is blank
                // leads nowhere that can be parsed, and fails as such.
                transfer.exchange_.redirect = code >= 300 && code <= 399 && transfer.exchange_.location.has_value();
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
        if (!transfer.exchange_.headDone || transfer.exchange_.redirect || transfer.failedStatus()) return length;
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
        if (curl_easy_getinfo(slot_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return;
        if (length < 0 || static_cast<std::uint64_t>(length) <= bodyBytes_ + static_cast<std::uint64_t>(kReceiveBufferSize)) return;
        if (curl_easy_pause(slot_->easy, CURLPAUSE_RECV) == CURLE_OK) paused_ = true;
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
        const CURLcode resumed = curl_easy_pause(slot_->easy, CURLPAUSE_CONT);
        if (resumed != CURLE_OK) failWith(curl_easy_strerror(resumed));
    }

    std::shared_ptr<Fetcher::Pool> pool_;
    const std::string url_;  // as the caller gave it: the error messages name it
    const FetchSettings& settings_;
    std::unique_ptr<CurlSlot> slot_;
    bool attached_ = false;
    std::array<char, CURL_ERROR_SIZE + 1> errorText_{};

    // The request of the chain in flight and its response head, made anew
    // for each request.
    struct Exchange {
        std::string url;
        std::string requestTarget;
        bool requestPending = false;
        Clock::time_point requestSentAt{};
        std::size_t headBytes = 0;
        std::optional<std::string> location;  // the Location header's value, if there is one
        bool headDone = false;
        bool redirect = false;
        long status = 0;
        bool finished = false;  // libcurl reported the request's end
    };
    Exchange exchange_;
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

    std::optional<Error> failure_;
};

Result<ObjectStream> Fetcher::openObject(std::string_view url) const {
    if (!pool_) ZUNDEL_FATAL("openObject on a moved-from Fetcher");
    auto transfer = std::make_unique<ObjectStream::Transfer>(pool_, std::string(url));
    ZUNDEL_TRY(transfer->open());
    return ObjectStream(std::move(transfer));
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
