// The fetcher's connections: one libcurl slot per transfer, kept idle between
// transfers in the client's pool, with every option the program relies on.
// Used by the fetcher and its transfers only.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "store/fetcher.h"

namespace zundel {

// libcurl hands a received chunk of up to this size to the write callback;
// it is also the size of each document read.
inline constexpr long kReceiveBufferSize = 64 * 1024;

// Sets an option whose failure means this build of libcurl lacks something
// we rely on: that goes to the fatal-error path.
template <class T>
void setRequired(CURL* easy, CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) {
        ZUNDEL_FATAL(std::string("libcurl refused a required option: ") + curl_easy_strerror(code));
    }
}

// One transfer slot: an easy handle with its own multi handle, which keeps the
// slot's connection open between requests. Slots are used by one thread at a
// time and move between threads through the client's pool. (libcurl's shared
// connection cache is not safe for concurrent threads, so the pool is ours.)
struct CurlSlot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string host;  // where its connection leads, for choosing a slot

    CurlSlot() = default;
    CurlSlot(const CurlSlot&) = delete;
    CurlSlot& operator=(const CurlSlot&) = delete;
    ~CurlSlot() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
};

// The client's shared state: its settings, the idle slots, and a libcurl share
// object through which the slots share resolved names and TLS sessions. Any
// thread may take and give back slots at any time.
class Fetcher::Pool {
public:
    explicit Pool(FetchSettings settings);
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool();

    const FetchSettings& settings() const { return settings_; }

    // An idle slot, preferably one whose connection leads to `host`, or a new one.
    std::unique_ptr<CurlSlot> take(const std::string& host);

    // Keeps a slot whose transfer ended cleanly, within the idle limits.
    void giveBack(std::unique_ptr<CurlSlot> slot);

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);
    std::unique_ptr<CurlSlot> makeSlot();

    FetchSettings settings_;
    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<CurlSlot>> idle_;
};

}  // namespace zundel
