/*
 * Pins down the order of an error's message chain, outermost first, and its two renderings:
 * logText joins the messages with ": " on one line, detailText with line breaks.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace zundel {
namespace {

// Fails with two messages, so a wrapped failure shows whether context lands before the whole
// chain.
[[nodiscard]] Result<int> parseDigit(char c) {
    if (c < '0' || c > '9') return fail(Error::chain({"not a digit", "got something else"}));
    return c - '0';
}

TEST(Error, ContextGoesInFrontAndCausesBehind) {
    // The cause goes behind and the later context in front, so the first message made ends up in
    // the middle.
    Error error = Error("reading the manifest").because("unexpected end of input");
    error = std::move(error).context("fetching https://example.invalid/manifest.json");
    EXPECT_EQ(error.messages(), (std::vector<std::string>{"fetching https://example.invalid/manifest.json",
                                                          "reading the manifest", "unexpected end of input"}));
    EXPECT_EQ(error.outermost(), "fetching https://example.invalid/manifest.json");
    EXPECT_EQ(error.logText(),
              "fetching https://example.invalid/manifest.json: reading the manifest: unexpected end of input");
    EXPECT_EQ(error.detailText(),
              "fetching https://example.invalid/manifest.json\nreading the manifest\nunexpected end of input");
}

TEST(Error, SingleMessageJoinsToItself) {
    EXPECT_EQ(Error("no home directory").logText(), "no home directory");
    EXPECT_EQ(Error("no home directory").detailText(), "no home directory");
}

// A success passes through with its value; only the failure gains the extra message.
TEST(Error, WithContextWrapsOnlyFailures) {
    auto good = withContext(parseDigit('7'), "reading the version");
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(*good, 7);
    auto bad = withContext(parseDigit('x'), "reading the version");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().logText(), "reading the version: not a digit: got something else");
}

// On a const error, context builds a new chain and leaves the inner one with its single message.
TEST(Error, ConstContextLeavesTheOriginalAlone) {
    const Error inner("inner");
    Error outer = inner.context("outer");
    EXPECT_EQ(inner.logText(), "inner");
    EXPECT_EQ(outer.logText(), "outer: inner");
}

}  // namespace
}  // namespace zundel
