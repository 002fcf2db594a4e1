// The fetcher's settings and its clients; the connections are in
// fetch_pool.cpp, each request and its response in object_stream.cpp.
#include "store/fetcher.h"

#include <algorithm>
#include <span>
#include <string>

#include "base/fatal.h"
#include "base/try.h"
#include "store/fetch_pool.h"

namespace zundel {

// Limits not set here keep the zero defaults of the struct, which switch them off: the document
// profile therefore has no progress window.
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
            // Zero turns off the limit on a single silent wait; the progress window below bounds
            // the body instead. Small pieces add up: 600 and then 500 bytes make 1100, which
            // passes 1024 and restarts the 60 seconds.
            settings.bodyIdleTimeout = std::chrono::milliseconds(0);
            settings.bodyProgressWindow = std::chrono::seconds(60);
            settings.bodyProgressBytes = 1024;
            settings.idleConnections = 8;
            settings.idleConnectionsPerHost = 8;
            break;
    }
    return settings;
}

// Each transfer holds its own reference to the pool, so the pool lives until the last client or
// stream lets go.
Fetcher::Fetcher(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
Fetcher::Fetcher(Fetcher&&) noexcept = default;
Fetcher& Fetcher::operator=(Fetcher&&) noexcept = default;
Fetcher::~Fetcher() = default;

Fetcher Fetcher::forObjects() { return forObjects(FetchSettings::forProfile(FetchProfile::Object)); }

Fetcher Fetcher::forObjects(FetchSettings settings) { return Fetcher(std::make_shared<Pool>(std::move(settings))); }

Result<std::string> Fetcher::fetchDocument(std::string_view url) {
    return fetchDocument(url, FetchSettings::forProfile(FetchProfile::Document));
}

Result<std::string> Fetcher::fetchDocument(std::string_view url, const FetchSettings& settings) {
    // A client of its own: no connection survives from one document to the next.
    const Fetcher client(std::make_shared<Pool>(settings));
    auto stream = ZUNDEL_TRY(client.openObject(url));
    std::string body;
    for (;;) {
        // Equality is enough because the chunk below is capped to the space left. At 1,048,575
        // bytes the next chunk is one byte: if it arrives the document is refused, if the body
        // ends it is returned.
        if (body.size() == kDocumentLimit) return fail(std::string(url) + " is too large to be a manifest");
        const std::size_t start = body.size();
        const std::size_t chunk = std::min<std::size_t>(kReceiveBufferSize, kDocumentLimit - start);
        // The body grows to give the read room, then shrinks to the bytes that came. At the end
        // the count is 0, which removes the whole unused chunk before returning.
        body.resize(start + chunk);
        auto count = ZUNDEL_TRY(stream.read(std::span<char>(body.data() + start, chunk)));
        body.resize(start + count);
        if (count == 0) return body;
    }
}

}  // namespace zundel
