// A signed document fetched ahead of the step that reads it.
//
// A warm start spends most of its time waiting for the system to open the
// window and load its OpenGL driver, and the update worker, which starts only
// once the window exists, spends most of its own fetching the launcher
// channel's document. That fetch depends on nothing the window or the worker
// decides, so run mode starts it on a thread of its own while the system opens
// the window (WindowOptions::windowOpening), and the worker takes the body
// when it gets there. Only the
// fetch moves: the worker still verifies and reads what it takes, posts its
// status lines in the same order, and a fetch that failed hands it the error
// its own fetch would have had.
//
// Threading: `start` on any thread. The fetching thread is detached and
// touches nothing but the shared result, so a process that ends before the
// worker takes it (the window did not open, the user closed it) ends it with
// it; it writes nothing and logs nothing. `url` and `take` on any thread and
// any copy; `take` waits for the fetch to end, and every call returns the
// same result.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "store/fetcher.h"

namespace zundel {

class DocumentPrefetch {
public:
    // Starts fetching `url` (Fetcher::fetchDocument with `settings`). Where no
    // thread can be started, nothing is fetched ahead: `take` fetches then.
    [[nodiscard]] static DocumentPrefetch start(std::string url, FetchSettings settings);

    const std::string& url() const;

    // The body, or the fetch's error.
    [[nodiscard]] Result<std::string> take() const;

private:
    struct Shared;
    explicit DocumentPrefetch(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

}  // namespace zundel
