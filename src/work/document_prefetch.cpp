/*
 * Runs one document fetch on a detached thread and hands its result to callers through state that
 * the thread and the handle's copies own together. The address and settings are fixed before the
 * thread exists; the thread stores the result under the mutex and then signals, and take waits for
 * that.
 */
#include "work/document_prefetch.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace zundel {

struct DocumentPrefetch::Shared {
    Shared(std::string url, FetchSettings settings) : url(std::move(url)), settings(std::move(settings)) {}

    const std::string url;
    const FetchSettings settings;
    // Needs no lock: start writes it before any handle exists, and the fetching thread never
    // touches it.
    bool fetchedAhead = false;

    std::mutex mutex;
    std::condition_variable ended;
    std::optional<Result<std::string>> result;  // under `mutex`
};

DocumentPrefetch DocumentPrefetch::start(std::string url, FetchSettings settings) {
    auto shared = std::make_shared<Shared>(std::move(url), std::move(settings));
    try {
        std::thread([shared] {
            Result<std::string> fetched = Fetcher::fetchDocument(shared->url, shared->settings);
            {
                std::lock_guard guard(shared->mutex);
                shared->result = std::move(fetched);
            }
            shared->ended.notify_all();
        }).detach();
        shared->fetchedAhead = true;
    } catch (const std::system_error&) {
        // No thread: the document is fetched when it is taken.
    }
    return DocumentPrefetch(std::move(shared));
}

const std::string& DocumentPrefetch::url() const { return shared_->url; }

Result<std::string> DocumentPrefetch::take() const {
    if (!shared_->fetchedAhead) return Fetcher::fetchDocument(shared_->url, shared_->settings);
    std::unique_lock guard(shared_->mutex);
    shared_->ended.wait(guard, [&] { return shared_->result.has_value(); });
    // Copied out, not moved, so that a later call still finds the result in place.
    return *shared_->result;
}

}  // namespace zundel
