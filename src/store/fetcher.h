// The HTTPS client: the only way the program talks to the distribution server.
//
// Two settings share one implementation:
//  - documents (signed documents and manifests), fetched whole into memory
//    through a limit of just under 1 MiB, with a fresh client each time;
//  - objects (the files of a tree), streamed chunk by chunk into the caller's
//    buffer by up to eight download threads that share one client and its pool
//    of idle connections.
//
// Every request is a plain GET without headers of our own. Server certificates
// are checked against the roots built into the program, never against the
// operating system's store. Nothing is logged and nothing is retried here.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zundel {

enum class FetchProfile { Document, Object };

// The limits of one client. `FetchSettings::forProfile` gives the built-in
// values; tests start from those and shorten timeouts or swap the roots.
struct FetchSettings {
    // Connecting: name resolution, TCP and the TLS handshake. Zero: no limit.
    std::chrono::milliseconds connectTimeout{0};
    // From sending a request until its status line and all headers have
    // arrived, measured for every request of a redirect chain. Zero: no limit.
    std::chrono::milliseconds headTimeout{0};
    // Longest wait for the next body bytes once the head is in. Zero: no limit.
    std::chrono::milliseconds bodyIdleTimeout{0};
    // Once the head is in, the body must advance by at least
    // `bodyProgressBytes` within `bodyProgressWindow` of the moment it last
    // did (or of the head): a connection dropped without a word, or a server
    // that sends a byte now and then, fails the read. Zero window: no bound.
    std::chrono::milliseconds bodyProgressWindow{0};
    std::size_t bodyProgressBytes = 0;
    // TCP keep-alive probes on every connection: the idle time before the
    // first and the interval between them, so that the system notices a
    // connection that died silently. Zero: no probes.
    std::chrono::seconds keepAliveIdle{0};
    std::chrono::seconds keepAliveInterval{0};
    // Idle connections kept for reuse, in all and to one host.
    std::size_t idleConnections = 0;
    std::size_t idleConnectionsPerHost = 0;
    // An idle connection older than this is not reused.
    std::chrono::seconds idleLifetime{15};
    // Redirects followed; one more fails the request.
    long maxRedirects = 10;
    // Largest response head (status line and headers) accepted.
    std::size_t maxHeadBytes = 64 * 1024;
    // The trusted root certificates (PEM). Empty: the built-in roots.
    std::string trustedRootsPem;

    // Document profile: the document setting leaves connecting, the head and
    // the body unbounded; we bound all three with the 30 seconds that the
    // object setting uses for connecting and the head, so that a server that
    // accepts a connection and then stalls cannot hold the update worker for
    // ever. Object profile: 30 s to connect, 30 s for the head; the body has
    // no time limit of its own (objects may be large and lines slow), but must
    // advance by 1 KiB every 60 seconds (no working connection is that slow;
    // a dropped one delivers nothing); 8 idle connections, all of which may
    // go to one host. Both: keep-alive probes after 30 s idle, every 15 s.
    static FetchSettings forProfile(FetchProfile profile);
};

// The largest document accepted is one byte shorter than this.
inline constexpr std::size_t kDocumentLimit = 1'048'576;

class ObjectStream;

class Fetcher {
public:
    // Fetches one document whole with a fresh client in the document profile.
    // Failures: "fetching {url}" over the cause when no successful response
    // head arrives; "reading {url}" over the cause when the body fails;
    // "{url} is too large to be a manifest" when the body reaches
    // `kDocumentLimit` bytes (the rest of it is not read).
    [[nodiscard]] static Result<std::string> fetchDocument(std::string_view url);
    [[nodiscard]] static Result<std::string> fetchDocument(std::string_view url, const FetchSettings& settings);

    // A client in the object profile, for one tree synchronisation. It may be
    // used by several threads at once; they share its idle connections.
    static Fetcher forObjects();
    static Fetcher forObjects(FetchSettings settings);

    // Sends the GET and returns once the response head has arrived with a
    // success status. Failure: "fetching {url}" over the cause. Streams may
    // outlive the client.
    [[nodiscard]] Result<ObjectStream> openObject(std::string_view url) const;

    Fetcher(Fetcher&&) noexcept;
    Fetcher& operator=(Fetcher&&) noexcept;
    ~Fetcher();

    class Pool;

private:
    explicit Fetcher(std::shared_ptr<Pool> pool);
    std::shared_ptr<Pool> pool_;
};

// The body of one response, read in order. Dropping the stream releases the
// response; the connection goes back to the client's pool only when the body
// was read to its end.
class ObjectStream {
public:
    // Fills up to `buffer.size()` bytes with the next bytes of the body and
    // returns how many; 0 means the body has ended. After a failure ("reading
    // {url}" over the cause) every further read fails the same way.
    [[nodiscard]] Result<std::size_t> read(std::span<char> buffer);

    ObjectStream(ObjectStream&&) noexcept;
    ObjectStream& operator=(ObjectStream&&) noexcept;
    ~ObjectStream();

    class Transfer;

private:
    friend class Fetcher;
    explicit ObjectStream(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
};

}  // namespace zundel
