// The fetcher's text work: what the request line carries, the Location
// header's value, the durations its messages name.
#include "store/url_text.h"

#include <gtest/gtest.h>

#include "store/curl_url.h"

namespace zundel {
namespace {

using namespace std::chrono_literals;

TEST(RequestTarget, IsTheUrlsOwnTextAfterTheAuthority) {
    struct Case {
        const char* url;
        const char* target;
    };
    const Case cases[] = {
        {"https://h/a/b", "/a/b"},
        {"https://h:8443/a%20b/c d?x=1&y", "/a%20b/c d?x=1&y"},  // nothing encoded or decoded
        {"https://h/./a/../b//c", "/./a/../b//c"},                // no dot segments removed
        {"https://h", "/"},
        {"https://h/", "/"},
        {"https://h?q", "/?q"},
        {"https://h#frag", "/"},
        {"https://h/a#frag?not-a-query", "/a"},
        {"https://user:pw@h/p", "/p"},
        {"no scheme at all", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(requestTargetOf(c.url), c.target);
    }
}

// An absent header and an empty one must stay apart: a line with another name gives nullopt, while
// "Location:" with nothing but blanks after it gives an empty string. The name has to match from
// the start of the line up to the colon, which rules out "Content-Location" and "Locatio".
TEST(LocationHeader, ValueWithoutBlanksAndLineEnd) {
    struct Case {
        const char* line;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"Location: /next\r\n", "/next"},
        {"location:\t https://h/x \t\r\n", "https://h/x"},
        {"LOCATION:/a b\n", "/a b"},
        {"Location:\r\n", ""},
        {"Location:   \r\n", ""},
        {"Location: \t\n", ""},
        {"Content-Location: /x\r\n", std::nullopt},
        {"Locatio: /x\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(locationValue(c.line), c.value);
    }
}

TEST(StartsWithNoCase, AsciiLettersOnly) {
    EXPECT_TRUE(startsWithNoCase("HTTP/1.1 200 OK", "http/"));
    EXPECT_TRUE(startsWithNoCase("x", ""));
    EXPECT_FALSE(startsWithNoCase("HTT", "http"));
    // These are the UTF-8 forms of the dotted capital and the dotless small i, which differ in
    // their second byte.
    EXPECT_FALSE(startsWithNoCase("\xC4\xB0", "\xC4\xB1"));  // bytes beyond ASCII compare as they are
}

// Exact multiples of 1000 ms are named in seconds, zero included; 1500 ms is neither rounded nor
// written as a fraction.
TEST(MillisecondsText, WholeSecondsInWords) {
    EXPECT_EQ(millisecondsText(1000ms), "1 second");
    EXPECT_EQ(millisecondsText(60s), "60 seconds");
    EXPECT_EQ(millisecondsText(0ms), "0 seconds");
    EXPECT_EQ(millisecondsText(300ms), "300 ms");
    EXPECT_EQ(millisecondsText(1500ms), "1500 ms");
}

TEST(RedirectTarget, ResolvedAgainstTheRequestWithPathsAsWritten) {
    struct Case {
        const char* base;
        const char* reference;
        const char* resolved;
    };
    // A reference starting with "//" keeps only the scheme of the base, so port 8443 is gone from
    // the third result.
    const Case cases[] = {
        {"https://h/a/b", "c", "https://h/a/c"},
        {"https://h/a/b", "/x/../y", "https://h/x/../y"},
        {"https://h:8443/a", "//other/z", "https://other/z"},
        {"https://h/a", "https://other:1/z?q", "https://other:1/z?q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto resolved = resolveReference(c.base, c.reference);
        ASSERT_TRUE(resolved.has_value()) << resolved.error();
        EXPECT_EQ(*resolved, c.resolved);
    }
    // A blank Location leads nowhere.
    const auto blank = resolveReference("https://h/a", "");
    ASSERT_FALSE(blank.has_value());
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the reason after it open. The parentheses are empty because they quote the blank
    // reference.
    EXPECT_EQ(blank.error().rfind("redirect to a URL that cannot be parsed (): ", 0), 0u) << blank.error();
}

TEST(HostOf, LowerCaseHostOrNothing) {
    EXPECT_EQ(hostOf("https://User@EXAMPLE.com:8443/x"), "example.com");
    EXPECT_EQ(hostOf("https://[::1]:1/"), "[::1]");
    EXPECT_EQ(hostOf("not a url"), "");
}

}  // namespace
}  // namespace zundel
