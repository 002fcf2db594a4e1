/*
 * Exercises Fetcher over real connections to a test server that is told how to behave by the
 * request path. A test builds a URL from its own tag and a behaviour such as "redirect/10", then
 * either takes a whole document from fetchDocument or makes a Fetcher with forObjects, opens a
 * stream with openObject and drains it with readAll. It then checks the body, the chain of error
 * messages (outermost first), or the server's counts for the tag. Because the server is shared and
 * counts by tag, a test must use its own tag for its numbers to hold. The default settings are
 * checked on their own, without the server.
 */
#include "store/fetcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "support/test_server.h"
#include "support/test_support.h"

namespace zundel {
namespace {

using test::patternBytes;
using test::TestServer;
using test::trustingTestCa;
using test::uniqueTag;
using ::testing::ElementsAre;
using ::testing::SizeIs;
using namespace std::chrono_literals;

// Every test runs without proxy variables, whatever the machine has set.
class FetcherTest : public ::testing::Test {
protected:
    // The server is shared, while googletest builds a new fixture, and so a new tag, for each
    // test. That is why the tests can compare exact request and connection counts without
    // resetting anything.
    const TestServer& server = TestServer::get();
    std::string tag = uniqueTag();

    // The tag comes first in the path, so "bytes/10" is requested as "<tag>/bytes/10" and counted
    // under this test. The listener picks the endpoint: "main" serves normally, others such as
    // "mute" or "otherca" misbehave during the handshake.
    std::string url(const std::string& behaviour, std::string_view listener = "main") const {
        return server.url(tag + "/" + behaviour, listener);
    }

private:
    // Held as a member so that it lasts for the whole test body. Proxy variables that a test sets
    // itself are locals, and so are gone before this object is destroyed.
    test::WithoutProxyVariables withoutProxies_;
};

// Reads a stream to its end with reads of `chunk` bytes, checking that no read
// returns more than asked.
[[nodiscard]] Result<std::string> readAll(ObjectStream& stream, std::size_t chunk) {
    // A count of 0 is the only sign of the end, so chunk must be above zero. The size check is an
    // EXPECT because googletest's ASSERT macros return void and do not compile in a function that
    // returns a value. A failed read discards what was gathered so far and hands on the stream's
    // error.
    std::string body;
    std::vector<char> buffer(chunk);
    for (;;) {
        auto count = stream.read(buffer);
        if (!count) return fail(count.error());
        EXPECT_LE(*count, chunk);
        if (*count == 0) return body;
        body.append(buffer.data(), *count);
    }
}

TEST(FetchSettingsTest, BuiltInProfiles) {
    const FetchSettings document = FetchSettings::forProfile(FetchProfile::Document);
    const FetchSettings object = FetchSettings::forProfile(FetchProfile::Object);
    for (const FetchSettings* settings : {&document, &object}) {
        EXPECT_EQ(settings->connectTimeout, 30s);
        EXPECT_EQ(settings->headTimeout, 30s);
        EXPECT_EQ(settings->idleLifetime, 15s);
        EXPECT_EQ(settings->maxRedirects, 10);
        EXPECT_EQ(settings->maxHeadBytes, 65536u);
        EXPECT_TRUE(settings->trustedRootsPem.empty());  // the built-in roots
    }
    EXPECT_EQ(document.bodyIdleTimeout, 30s);
    // Zero means no idle limit here, not an immediate timeout: object bodies with pauses of 150 ms
    // between pieces are read whole under this profile. A stalled object is caught by the progress
    // rule below instead.
    EXPECT_EQ(object.bodyIdleTimeout, 0s);
    // An object's body must advance by 1 KiB a minute; a document's is bounded
    // by its idle timeout alone.
    EXPECT_EQ(document.bodyProgressWindow, 0s);
    EXPECT_EQ(object.bodyProgressWindow, 60s);
    EXPECT_EQ(object.bodyProgressBytes, 1024u);
    for (const FetchSettings* settings : {&document, &object}) {
        EXPECT_EQ(settings->keepAliveIdle, 30s);
        EXPECT_EQ(settings->keepAliveInterval, 15s);
    }
    // The pool limits matter for objects, whose Fetcher is kept between requests. With 8 in total
    // and 8 per host, eight threads on a single host can all put their connections back.
    EXPECT_EQ(document.idleConnections, 10u);
    EXPECT_EQ(document.idleConnectionsPerHost, 3u);
    EXPECT_EQ(object.idleConnections, 8u);
    EXPECT_EQ(object.idleConnectionsPerHost, 8u);
}

// --- documents --------------------------------------------------------------

TEST_F(FetcherTest, DocumentsBelowTheLimitAreReturnedWhole) {
    // The sizes sit around likely edges: empty, one byte, either side of 64 KiB, and 1'048'575,
    // which is one byte below the limit of 1 MiB and so the largest document accepted. Chunked
    // bodies give no total length in advance, so for them the limit can only be applied to the
    // bytes as they arrive.
    for (const std::size_t size : {0uz, 1uz, 251uz, 65535uz, 65536uz, 65537uz, 1'000'000uz, 1'048'575uz}) {
        for (const char* encoding : {"bytes", "chunked"}) {
            const std::string address = url(std::string(encoding) + "/" + std::to_string(size));
            const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
            // The text after << is evaluated only when the assertion fails, so error() is not
            // called on a result that holds a body.
            ASSERT_TRUE(body) << address << ": " << body.error().logText();
            EXPECT_EQ(body->size(), size) << address;
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies on a mismatch,
            // here up to a megabyte each.
            EXPECT_TRUE(*body == patternBytes(size)) << address << ": content differs";
        }
    }
}

TEST_F(FetcherTest, DocumentsAtOrAboveTheLimitAreTooLarge) {
    // The limit is exclusive: 1'048'576 bytes, exactly 1 MiB, is already refused, although
    // 1'048'575 passes in the test above.
    for (const std::size_t size : {1'048'576uz, 1'048'577uz, 5'000'000uz}) {
        for (const char* encoding : {"bytes", "chunked"}) {
            const std::string address = url(std::string(encoding) + "/" + std::to_string(size));
            const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
            ASSERT_FALSE(body) << address;
            // This error is a single message with no "fetching" or "reading" in front, unlike the
            // other failures in these tests.
            EXPECT_THAT(body.error().messages(), ElementsAre(address + " is too large to be a manifest"));
        }
    }
}

TEST_F(FetcherTest, TheRestOfATooLargeDocumentIsNotRead) {
    // 1 MiB + 64 KiB arrive at once, then the server stalls for 20 s and closes
    // the connection early. Reading past the limit would wait for the stall and
    // then fail on the cut body instead.
    const std::string address = url("stall-body/4000000/1114112/20000");
    const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
    ASSERT_FALSE(body);
    EXPECT_THAT(body.error().messages(), ElementsAre(address + " is too large to be a manifest"));
}

TEST_F(FetcherTest, FailedStatusesFailTheRequestWithTheStatusAsCause) {
    // Covers both ends of the failing range, 400 and 599, and the step from 499 to 500. The body
    // that comes with such a status is not returned; the status becomes the inner message.
    for (const int status : {400, 403, 404, 410, 499, 500, 503, 599}) {
        const std::string address = url("status/" + std::to_string(status));
        const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
        ASSERT_FALSE(body) << status;
        EXPECT_THAT(body.error().messages(),
                    ElementsAre("fetching " + address, "HTTP status " + std::to_string(status)));
    }
}

TEST_F(FetcherTest, OtherStatusesAreSuccess) {
    for (const int status : {200, 201, 203, 299}) {
        const std::string address = url("status/" + std::to_string(status));
        const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
        ASSERT_TRUE(body) << status << ": " << body.error().logText();
        EXPECT_EQ(*body, "status " + std::to_string(status) + "\n");
    }
}

TEST_F(FetcherTest, UpToTenRedirectsAreFollowed) {
    // 10 is the built-in maxRedirects and must still succeed; 11 is the first count to fail, in
    // the next test.
    for (const int redirects : {1, 9, 10}) {
        const std::string address = url("redirect/" + std::to_string(redirects));
        const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
        ASSERT_TRUE(body) << redirects << ": " << body.error().logText();
        EXPECT_EQ(*body, "arrived\n");
    }
}

TEST_F(FetcherTest, TooManyRedirectsAndLoopsFail) {
    // All three run under the same tag, so their requests add up in the count at the end. A loop
    // is not recognised as such: it ends at the same redirect limit, after the same eleven
    // requests.
    for (const std::string behaviour : {"redirect/11", "redirect/30", "loop"}) {
        const std::string address = url(behaviour);
        const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
        ASSERT_FALSE(body) << behaviour;
        // Only the number of messages and the outer one are checked, which leaves the wording of
        // the cause free to change.
        EXPECT_THAT(body.error().messages(), SizeIs(2));
        EXPECT_EQ(body.error().outermost(), "fetching " + address);
    }
    // Eleven requests: the first and ten redirects; the eleventh redirect is refused.
    EXPECT_EQ(server.counts(tag).requests, 11u + 11u + 11u);
}

TEST_F(FetcherTest, ResponseHeadsUpTo64KiBAreAccepted) {
    // 60000 is 5536 below the limit of 65536 and 66000 is 464 above it, so the test shows that the
    // limit works without pinning the exact byte at which it starts.
    const std::string fits = url("big-head/60000");
    const auto body = Fetcher::fetchDocument(fits, trustingTestCa(FetchProfile::Document));
    ASSERT_TRUE(body) << body.error().logText();
    EXPECT_EQ(*body, "ok\n");

    const std::string tooLong = url("big-head/66000");
    const auto refused = Fetcher::fetchDocument(tooLong, trustingTestCa(FetchProfile::Document));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().messages(),
                ElementsAre("fetching " + tooLong, "the response head is longer than 65536 bytes"));
}

TEST_F(FetcherTest, EachDocumentHasItsOwnConnection) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Fetcher::fetchDocument(url("bytes/10"), trustingTestCa(FetchProfile::Document)));
    }
    const auto counts = server.counts(tag);
    EXPECT_EQ(counts.requests, 3u);
    // One connection per request: fetchDocument is called without a Fetcher, and consecutive calls
    // share no connection even to the same host. Object requests differ, see
    // OneThreadReusesItsConnection.
    EXPECT_EQ(counts.connections, 3u);
}

// --- timeouts ---------------------------------------------------------------

TEST_F(FetcherTest, AStalledHeadFailsAfterTheHeadTimeout) {
    for (const FetchProfile profile : {FetchProfile::Document, FetchProfile::Object}) {
        FetchSettings settings = trustingTestCa(profile);
        settings.headTimeout = 300ms;
        const std::string address = url("stall-head/20000");
        const auto started = std::chrono::steady_clock::now();
        // Brings both ways of fetching to one set of checks. It stays unset if the call succeeds,
        // so the ASSERT_TRUE(error) below also catches a request that should have failed but did
        // not.
        std::optional<Error> error;
        if (profile == FetchProfile::Document) {
            if (auto body = Fetcher::fetchDocument(address, settings); !body) error = body.error();
        } else {
            if (auto stream = Fetcher::forObjects(settings).openObject(address); !stream) error = stream.error();
        }
        ASSERT_TRUE(error);
        // The message quotes the configured value, which shows that the shortened timeout ended
        // the request and not one of the 30 s defaults.
        EXPECT_THAT(error->messages(), ElementsAre("fetching " + address, "no response head within 300 ms"));
        // Generous bound: only shows that the 20-second stall was not waited out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    }
}

TEST_F(FetcherTest, AConnectionWhoseHandshakeStallsFailsAfterTheConnectTimeout) {
    for (const FetchProfile profile : {FetchProfile::Document, FetchProfile::Object}) {
        FetchSettings settings = trustingTestCa(profile);
        settings.connectTimeout = 300ms;
        // The "mute" listener accepts the connection but never gets through the handshake, so
        // connectTimeout has to cover more than the TCP connect. With a limit on TCP alone the
        // request would go on until some later timeout.
        const std::string address = url("bytes/10", "mute");
        const auto started = std::chrono::steady_clock::now();
        std::optional<Error> error;
        if (profile == FetchProfile::Document) {
            if (auto body = Fetcher::fetchDocument(address, settings); !body) error = body.error();
        } else {
            if (auto stream = Fetcher::forObjects(settings).openObject(address); !stream) error = stream.error();
        }
        ASSERT_TRUE(error);
        EXPECT_THAT(error->messages(), SizeIs(2));
        EXPECT_EQ(error->outermost(), "fetching " + address);
        // The head timeout (30 s) is not what ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    }
}

TEST_F(FetcherTest, TheHeadTimeoutCoversEachRequestOfARedirectChain) {
    // Four redirects, each head 250 ms late: the chain takes longer than the
    // timeout, each request does not.
    FetchSettings settings = trustingTestCa(FetchProfile::Object);
    // Four late heads add up to at least 4 x 250 = 1000 ms, more than 800 ms, while a single one
    // stays well below it. A timeout on the whole chain would fail this request; one that restarts
    // with each request lets it pass.
    settings.headTimeout = 800ms;
    const Fetcher fetcher = Fetcher::forObjects(settings);
    auto stream = fetcher.openObject(url("late-redirect/4/250"));
    ASSERT_TRUE(stream) << stream.error().logText();
    const auto body = readAll(*stream, 100);
    ASSERT_TRUE(body) << body.error().logText();
    EXPECT_EQ(*body, "arrived\n");

    // A request of the chain whose head is too late fails the whole request.
    const std::string address = url("late-redirect/2/1600");
    const auto late = fetcher.openObject(address);
    ASSERT_FALSE(late);
    EXPECT_THAT(late.error().messages(), ElementsAre("fetching " + address, "no response head within 800 ms"));
}

TEST_F(FetcherTest, ASlowBodyIsNotAHeadTimeout) {
    // 8 pieces 150 ms apart: over a second for the body, with a head timeout of 300 ms.
    FetchSettings settings = trustingTestCa(FetchProfile::Object);
    settings.headTimeout = 300ms;
    const Fetcher fetcher = Fetcher::forObjects(settings);
    auto stream = fetcher.openObject(url("slow/8000/1000/150"));
    ASSERT_TRUE(stream) << stream.error().logText();
    // openObject has returned once the head is there, so the pauses fall into these reads. The
    // progress window keeps its built-in 60 s and plays no part.
    const auto body = readAll(*stream, 65536);
    ASSERT_TRUE(body) << body.error().logText();
    EXPECT_TRUE(*body == patternBytes(8000));
}

TEST_F(FetcherTest, ADocumentBodyThatStallsFailsAfterTheBodyTimeout) {
    FetchSettings settings = trustingTestCa(FetchProfile::Document);
    settings.bodyIdleTimeout = 300ms;
    // Announces 1000 bytes, sends 100 and then pauses for 20 s. The head has arrived by then, so
    // the outer message says "reading" where a failure before the body says "fetching".
    const std::string address = url("stall-body/1000/100/20000");
    const auto body = Fetcher::fetchDocument(address, settings);
    ASSERT_FALSE(body);
    EXPECT_THAT(body.error().messages(), ElementsAre("reading " + address, "no data for 300 ms"));
}

TEST_F(FetcherTest, AnObjectBodyThatAdvancesTooLittleWithinTheWindowFailsTheRead) {
    // The built-in rule (1 KiB in 60 s) scaled down: 1 KiB in 600 ms.
    FetchSettings settings = trustingTestCa(FetchProfile::Object);
    // Only the window is shortened; bodyProgressBytes keeps its built-in 1024. The cases below
    // depend on both numbers, so a change to either means working them out again.
    settings.bodyProgressWindow = 600ms;
    const struct Case {
        const char* behaviour;
        bool arrives;
    } cases[] = {
        // 100 bytes and then nothing: a connection dropped without a word.
        {"stall-body/4000/100/20000", false},
        // 100 bytes every 100 ms: about 600 bytes a window, never 1 KiB.
        {"slow/3000/100/100", false},
        // 1000 bytes every 500 ms: 1 KiB only after 1 s.
        {"slow/4000/1000/500", false},
        // 400 bytes every 100 ms: 1 KiB within 300 ms, every time.
        {"slow/6000/400/100", true},
        // 2000 bytes every 500 ms: slow but steady, over 1 KiB a window.
        {"slow/8000/2000/500", true},
    };
    // All cases share one Fetcher, so the later ones also show that a body given up on does not
    // spoil the requests after it.
    const Fetcher fetcher = Fetcher::forObjects(settings);
    for (const Case& c : cases) {
        // The same assertions run for each case, so the trace is what tells which behaviour
        // failed.
        SCOPED_TRACE(c.behaviour);
        const std::string address = url(c.behaviour);
        auto stream = fetcher.openObject(address);
        ASSERT_TRUE(stream) << stream.error().logText();
        const auto body = readAll(*stream, 65536);
        if (c.arrives) {
            ASSERT_TRUE(body) << body.error().logText();
            // Only shows that the rule let the body through; whole contents are compared in the
            // tests for objects further down.
            EXPECT_FALSE(body->empty());
        } else {
            ASSERT_FALSE(body);
            EXPECT_THAT(body.error().messages(),
                        ElementsAre("reading " + address, "the body advanced by less than 1024 bytes in 600 ms"));
        }
    }
}

TEST_F(FetcherTest, AnObjectBodyCutShortFailsTheRead) {
    const Fetcher fetcher = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
    // Announces 1000 bytes, sends 100 and closes after 200 ms. That is far below the 60 s progress
    // window, so it is the early close that fails the read and not a timeout.
    const std::string address = url("stall-body/1000/100/200");
    auto stream = fetcher.openObject(address);
    ASSERT_TRUE(stream) << stream.error().logText();
    std::array<char, 4096> buffer{};
    auto first = stream->read(buffer);
    ASSERT_TRUE(first) << first.error().logText();
    // A read hands over what has arrived and does not wait to fill the buffer: 100 bytes of a
    // possible 4096. Data received before the break is delivered first, and the failure comes with
    // the next read.
    EXPECT_EQ(*first, 100u);
    EXPECT_TRUE(std::string(buffer.data(), 100) == patternBytes(100));
    const auto failed = stream->read(buffer);
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().messages(), SizeIs(2));
    EXPECT_EQ(failed.error().outermost(), "reading " + address);
    // The failure sticks.
    const auto again = stream->read(buffer);
    ASSERT_FALSE(again);
    // Reading on after a failure gives the same error again, never a count of 0, which a caller
    // would take for a complete body.
    EXPECT_EQ(again.error(), failed.error());
}

// --- trust ------------------------------------------------------------------

TEST_F(FetcherTest, ACertificateFromAnotherCaOrForAnotherHostFails) {
    for (const char* listener : {"otherca", "otherhost"}) {
        const std::string address = url("bytes/10", listener);
        const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
        ASSERT_FALSE(body) << listener;
        EXPECT_THAT(body.error().messages(), SizeIs(2)) << body.error().logText();
        EXPECT_EQ(body.error().outermost(), "fetching " + address);

        const auto stream = Fetcher::forObjects(trustingTestCa(FetchProfile::Object)).openObject(address);
        ASSERT_FALSE(stream) << listener;
        EXPECT_EQ(stream.error().outermost(), "fetching " + address);
    }
    // The certificate is checked during the handshake, before any HTTP request is sent, so the
    // server has seen no path with this tag.
    EXPECT_EQ(server.counts(tag).requests, 0u);
}

TEST_F(FetcherTest, OnlyTheGivenRootsAreTrusted) {
    const std::string address = url("bytes/10");
    // The built-in roots (the public ones) do not include the test CA.
    const auto builtIn = Fetcher::fetchDocument(address);
    ASSERT_FALSE(builtIn);
    EXPECT_EQ(builtIn.error().outermost(), "fetching " + address);

    FetchSettings other = FetchSettings::forProfile(FetchProfile::Document);
    // Given roots are the only ones used: with just the other CA in the list, the main listener's
    // certificate is refused.
    other.trustedRootsPem = server.otherCaPem();
    const auto untrusted = Fetcher::fetchDocument(address, other);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().outermost(), "fetching " + address);

    FetchSettings both = other;
    // Joins two PEM texts into one list. The test CA comes second, so success shows that the list
    // is read past its first certificate.
    both.trustedRootsPem += server.caPem();
    const auto trusted = Fetcher::fetchDocument(address, both);
    ASSERT_TRUE(trusted) << trusted.error().logText();
    // Of the three fetches only the last got as far as sending a request.
    EXPECT_EQ(server.counts(tag).requests, 1u);
}

// --- URLs -------------------------------------------------------------------

TEST_F(FetcherTest, UrlsAreSentExactlyAsBuilt) {
    // The echo behaviour answers with the path it received, so any rewriting by the client shows
    // up. libcurl on its own would resolve "/../" and "/./" before sending. The list also holds a
    // malformed escape (%zz), raw UTF-8 bytes and a query, all of which must arrive unchanged.
    for (const std::string path : {"echo/plain", "echo/a/../b/./c", "echo//double//slashes", "echo/%41%2F%zz",
                                   "echo/\xc3\xbc\xc3\x9f", "echo/query?x=1&y=%20", "echo/semi;colon,comma"}) {
        const std::string address = url(path);
        const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
        ASSERT_TRUE(body) << path << ": " << body.error().logText();
        EXPECT_EQ(*body, "/" + tag + "/" + path);
    }
}

TEST_F(FetcherTest, AUrlTheClientRefusesFailsTheRequest) {
    // Covers text that is no URL, a space and a tab in the path, a port above 65535, schemes other
    // than https, and a missing host. The plain http address matters most: it is well formed, yet
    // must be refused.
    for (const std::string& address :
         {std::string("not a url"), url("echo/with space"), url("echo/tab\there"),
          "https://localhost:99999/" + tag, "ftp://localhost/" + tag, "http://localhost:1/" + tag,
          std::string("https://")}) {
        const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
        ASSERT_FALSE(body) << address;
        EXPECT_THAT(body.error().messages(), SizeIs(2)) << body.error().logText();
        EXPECT_EQ(body.error().outermost(), "fetching " + address);
    }
    EXPECT_EQ(server.counts(tag).requests, 0u);
}

TEST_F(FetcherTest, AHostThatCannotBeReachedFails) {
    // Relies on nothing listening on port 1 of the machine that runs the tests. The URL itself is
    // valid, so this failure comes from connecting.
    const std::string address = "https://localhost:1/" + tag;
    const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
    ASSERT_FALSE(body);
    EXPECT_THAT(body.error().messages(), SizeIs(2));
    EXPECT_EQ(body.error().outermost(), "fetching " + address);
}

// --- proxies ----------------------------------------------------------------

TEST_F(FetcherTest, AProxyFromTheEnvironmentIsUsed) {
    // The URL is https, yet http_proxy and HTTP_PROXY are expected to work too, which libcurl
    // alone does not do for such a URL. Each round sets a single variable, so each name is shown
    // to be enough by itself.
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY"}) {
        // The tag doubles as the user name in the proxy URL, which lets the server count tunnels
        // per round. A fresh one each time makes the count start at zero; the fixture's tag still
        // counts the requests inside the tunnel.
        const std::string proxyTag = uniqueTag();
        const test::ScopedEnv proxy(variable,
                                    "http://" + proxyTag + ":x@localhost:" + std::to_string(server.port("proxy")));
        const auto body = Fetcher::fetchDocument(url("bytes/100"), trustingTestCa(FetchProfile::Document));
        ASSERT_TRUE(body) << variable << ": " << body.error().logText();
        EXPECT_TRUE(*body == patternBytes(100));
        EXPECT_EQ(server.counts(proxyTag).tunnels, 1u) << variable;

        const Fetcher objects = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
        auto stream = objects.openObject(url("bytes/100"));
        ASSERT_TRUE(stream) << variable << ": " << stream.error().logText();
        // The object request opens a second tunnel, as the document before it left no connection
        // to share. Both profiles therefore take the proxy from the environment.
        EXPECT_EQ(server.counts(proxyTag).tunnels, 2u) << variable;
    }
}

TEST_F(FetcherTest, AProxyThatCannotBeReachedFailsTheRequest) {
    const test::ScopedEnv proxy("HTTPS_PROXY", "http://localhost:1");
    const std::string address = url("bytes/100");
    const auto body = Fetcher::fetchDocument(address, trustingTestCa(FetchProfile::Document));
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().outermost(), "fetching " + address);
    // The target itself is reachable, so a request counted here would mean that the client fell
    // back to a direct connection when the proxy failed.
    EXPECT_EQ(server.counts(tag).requests, 0u);
}

TEST_F(FetcherTest, NoProxyBypassesTheProxy) {
    // The forms to be honoured are an exact name, a name in another case, an entry after a comma
    // and a space, a leading dot that also matches the bare host, and "*" for all hosts. Both
    // spellings of the variable are tried with each.
    for (const std::string noProxy : {"localhost", "LOCALHOST", "example.com, localhost", ".localhost", "*"}) {
        for (const char* variable : {"no_proxy", "NO_PROXY"}) {
            const std::string proxyTag = uniqueTag();
            const test::ScopedEnv proxy("HTTPS_PROXY",
                                        "http://" + proxyTag + ":x@localhost:" + std::to_string(server.port("proxy")));
            const test::ScopedEnv bypass(variable, noProxy);
            const auto body = Fetcher::fetchDocument(url("bytes/100"), trustingTestCa(FetchProfile::Document));
            ASSERT_TRUE(body) << noProxy << ": " << body.error().logText();
            // The fetch would succeed through the proxy as well, so only the tunnel count proves
            // that it was bypassed.
            EXPECT_EQ(server.counts(proxyTag).tunnels, 0u) << variable << "=" << noProxy;
        }
    }
    // A list that does not name the host leaves the proxy in use.
    const std::string proxyTag = uniqueTag();
    const test::ScopedEnv proxy("HTTPS_PROXY",
                                "http://" + proxyTag + ":x@localhost:" + std::to_string(server.port("proxy")));
    // "otherlocalhost" contains the host's name and ends with it, but names another host. A plain
    // search for "localhost" in the list would wrongly bypass the proxy here.
    const test::ScopedEnv bypass("NO_PROXY", "example.com,otherlocalhost");
    ASSERT_TRUE(Fetcher::fetchDocument(url("bytes/100"), trustingTestCa(FetchProfile::Document)));
    EXPECT_EQ(server.counts(proxyTag).tunnels, 1u);
}

// --- objects ----------------------------------------------------------------

TEST_F(FetcherTest, ObjectsStreamInReadsOfAtMostTheBufferSize) {
    const Fetcher fetcher = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
    for (const std::size_t chunk : {1uz, 7uz, 1000uz, 16384uz, 65536uz, 300000uz}) {
        // One-byte reads get a small object, 5000 reads instead of three million. 3'000'001 is not
        // a multiple of any of the larger chunks (it leaves 4 for 7 and 1 for 1000), so the object
        // does not divide evenly into full buffers.
        const std::size_t size = chunk == 1 ? 5000 : 3'000'001;
        auto stream = fetcher.openObject(url("bytes/" + std::to_string(size)));
        ASSERT_TRUE(stream) << stream.error().logText();
        const auto body = readAll(*stream, chunk);
        ASSERT_TRUE(body) << body.error().logText();
        EXPECT_EQ(body->size(), size);
        EXPECT_TRUE(*body == patternBytes(size)) << "chunk " << chunk;
        // The end stays the end.
        std::array<char, 16> buffer{};
        const auto after = stream->read(buffer);
        ASSERT_TRUE(after);
        EXPECT_EQ(*after, 0u);
    }
}

TEST_F(FetcherTest, EmptyAndChunkedObjects) {
    const Fetcher fetcher = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
    for (const std::string behaviour : {"bytes/0", "chunked/0", "chunked/123457"}) {
        auto stream = fetcher.openObject(url(behaviour));
        ASSERT_TRUE(stream) << behaviour << ": " << stream.error().logText();
        const auto body = readAll(*stream, 65536);
        ASSERT_TRUE(body) << body.error().logText();
        // Takes the expected size from the text after the slash, so "chunked/123457" gives 123457.
        // A new entry in the list must keep the form name/size.
        const std::size_t size = std::stoul(behaviour.substr(behaviour.find('/') + 1));
        EXPECT_TRUE(*body == patternBytes(size)) << behaviour;
    }
}

TEST_F(FetcherTest, ObjectRequestsFailLikeDocumentRequests) {
    const Fetcher fetcher = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
    for (const std::string behaviour : {"status/404", "status/500", "redirect/11", "loop"}) {
        const std::string address = url(behaviour);
        const auto stream = fetcher.openObject(address);
        ASSERT_FALSE(stream) << behaviour;
        EXPECT_EQ(stream.error().outermost(), "fetching " + address);
        EXPECT_THAT(stream.error().messages(), SizeIs(2));
    }
    const std::string address = url("status/404");
    EXPECT_THAT(fetcher.openObject(address).error().messages(), ElementsAre("fetching " + address, "HTTP status 404"));
}

TEST_F(FetcherTest, ARedirectedObjectArrives) {
    const Fetcher fetcher = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
    auto stream = fetcher.openObject(url("redirect/10"));
    ASSERT_TRUE(stream) << stream.error().logText();
    // "arrived\n" has 8 bytes, so reads of 3 need at least three rounds, and the body reached
    // after ten redirects is seen to continue across them.
    const auto body = readAll(*stream, 3);
    ASSERT_TRUE(body) << body.error().logText();
    EXPECT_EQ(*body, "arrived\n");
}

TEST_F(FetcherTest, OneThreadReusesItsConnection) {
    const Fetcher fetcher = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
    for (int i = 0; i < 5; ++i) {
        // The stream lives for one round only. It is read to its end and destroyed before the next
        // openObject, which is what leaves its connection idle and ready for reuse.
        auto stream = fetcher.openObject(url("bytes/70000"));
        ASSERT_TRUE(stream) << stream.error().logText();
        const auto body = readAll(*stream, 65536);
        ASSERT_TRUE(body) << body.error().logText();
        ASSERT_EQ(body->size(), 70000u);
    }
    const auto counts = server.counts(tag);
    EXPECT_EQ(counts.requests, 5u);
    EXPECT_EQ(counts.connections, 1u);
}

TEST_F(FetcherTest, ThePoolKeepsNoMoreIdleConnectionsThanItsLimits) {
    // Four streams at once, read to their end and dropped: two connections
    // stay idle. Four streams at once again: two reuse them, two connect anew.
    struct Limits {
        // Goes into idleConnections, and perHost into idleConnectionsPerHost. In both cases below
        // one of them is 2 and the other 8, so the expected numbers are the same whichever limit
        // is the one that binds.
        std::size_t total;
        std::size_t perHost;
    };
    for (const Limits limits : {Limits{2, 8}, Limits{8, 2}}) {
        // Each case gets its own tag, and below its own Fetcher, so neither counts nor idle
        // connections carry over from the case before.
        const std::string limitsTag = uniqueTag();
        FetchSettings settings = trustingTestCa(FetchProfile::Object);
        settings.idleConnections = limits.total;
        settings.idleConnectionsPerHost = limits.perHost;
        const Fetcher fetcher = Fetcher::forObjects(settings);
        for (int round = 0; round < 2; ++round) {
            // Keeps all four streams open together, which forces four separate connections.
            // Reading and dropping them one at a time would need only one. The vector ends with
            // the round, and the connections go back to the pool.
            std::vector<ObjectStream> streams;
            for (int i = 0; i < 4; ++i) {
                auto stream = fetcher.openObject(server.url(limitsTag + "/bytes/5000"));
                ASSERT_TRUE(stream) << stream.error().logText();
                streams.push_back(std::move(*stream));
            }
            for (auto& stream : streams) {
                const auto body = readAll(stream, 65536);
                ASSERT_TRUE(body) << body.error().logText();
                EXPECT_EQ(body->size(), 5000u);
            }
        }
        const auto counts = server.counts(limitsTag);
        EXPECT_EQ(counts.requests, 8u);
        // The first round makes 4 connections and the pool keeps 2; the second reuses those and
        // makes 2 more, so 4 + 2 = 6. Without a limit it would be 4, without reuse 8.
        EXPECT_EQ(counts.connections, 6u) << limits.total << " / " << limits.perHost;
    }
}

TEST_F(FetcherTest, IdleConnectionsOlderThanTheirLifetimeAreNotReused) {
    FetchSettings settings = trustingTestCa(FetchProfile::Object);
    settings.idleLifetime = 1s;  // libcurl counts whole seconds: more than 1 s idle is too old
    const Fetcher fetcher = Fetcher::forObjects(settings);
    // The first round only creates the connection. The second waits 2.5 s, clearly past the
    // lifetime even when idle time is counted in whole seconds.
    for (const auto pause : {0ms, 2500ms}) {
        std::this_thread::sleep_for(pause);
        auto stream = fetcher.openObject(url("bytes/100"));
        ASSERT_TRUE(stream) << stream.error().logText();
        // Reading to the end matters: a stream dropped early gives up its connection anyway, and
        // the count of 2 would then say nothing about the lifetime.
        ASSERT_TRUE(readAll(*stream, 65536));
    }
    EXPECT_EQ(server.counts(tag).connections, 2u);
}

TEST_F(FetcherTest, AStreamDroppedBeforeItsEndTakesItsConnectionAlong) {
    const Fetcher fetcher = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
    {
        auto stream = fetcher.openObject(url("bytes/1000000"));
        ASSERT_TRUE(stream) << stream.error().logText();
        std::array<char, 1000> buffer{};
        // Takes at most 1000 of 1'000'000 bytes, then the scope ends with the rest still due on
        // the connection. Were it reused, that rest would come before the next response.
        ASSERT_TRUE(stream->read(buffer));
    }
    auto stream = fetcher.openObject(url("bytes/1000"));
    ASSERT_TRUE(stream) << stream.error().logText();
    const auto body = readAll(*stream, 65536);
    ASSERT_TRUE(body);
    EXPECT_TRUE(*body == patternBytes(1000));
    // The second request had to connect anew. Together with the content check above, this shows
    // that nothing of the abandoned body reached the second stream.
    EXPECT_EQ(server.counts(tag).connections, 2u);
}

TEST_F(FetcherTest, StreamsMayOutliveTheirFetcher) {
    // Declared outside the block so that the stream survives the Fetcher, which is destroyed at
    // the closing brace before a single byte is read. A stream must therefore keep alive by itself
    // whatever it needs from the pool.
    std::optional<ObjectStream> stream;
    {
        const Fetcher fetcher = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
        auto opened = fetcher.openObject(url("bytes/200000"));
        ASSERT_TRUE(opened) << opened.error().logText();
        stream.emplace(std::move(*opened));
    }
    const auto body = readAll(*stream, 65536);
    ASSERT_TRUE(body) << body.error().logText();
    EXPECT_TRUE(*body == patternBytes(200000));
}

TEST_F(FetcherTest, EightThreadsShareOneFetcherAndReuseItsConnections) {
    constexpr int kThreads = 8;
    constexpr int kObjectsPerThread = 6;
    const Fetcher fetcher = Fetcher::forObjects(trustingTestCa(FetchProfile::Object));
    // One slot per thread, sized before the threads start, so each writes only its own element and
    // no lock is needed. The slots are read after the threads have been joined.
    std::vector<std::string> failures(kThreads);
    {
        // jthread joins in its destructor, so the end of this block waits for all threads. The
        // fetcher and the slots are captured by reference and must stay declared outside it; t is
        // copied because the loop goes on changing it.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kObjectsPerThread; ++i) {
                    // Sizes differ per thread and object, so that threads finish out of step.
                    const std::size_t size = 100'000 + 37'001 * static_cast<std::size_t>(t * kObjectsPerThread + i);
                    auto stream = fetcher.openObject(url("bytes/" + std::to_string(size)));
                    if (!stream) {
                        failures[t] = stream.error().logText();
                        return;
                    }
                    const auto body = readAll(*stream, 65536);
                    if (!body) {
                        failures[t] = body.error().logText();
                        return;
                    }
                    if (*body != patternBytes(size)) {
                        failures[t] = "wrong content for size " + std::to_string(size);
                        return;
                    }
                }
            });
        }
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    const auto counts = server.counts(tag);
    // Exactly one request per object, 8 * 6 = 48: none was skipped and none was sent twice.
    EXPECT_EQ(counts.requests, static_cast<unsigned long long>(kThreads * kObjectsPerThread));
    // Printed because the exact number depends on how the threads happen to overlap; the checks
    // below can only give its bounds.
    std::printf("%d objects on %d threads went over %llu connections\n", kThreads * kObjectsPerThread, kThreads,
                counts.connections);
    // 48 objects over at most eight connections: the pool hands connections on.
    EXPECT_GE(counts.connections, 1u);
    // At most eight streams are open at once, and the object profile keeps up to eight idle
    // connections, so none has to be closed for lack of room and replaced later. A lower idle
    // limit in the profile could break this bound.
    EXPECT_LE(counts.connections, static_cast<unsigned long long>(kThreads));
}

}  // namespace
}  // namespace zundel
