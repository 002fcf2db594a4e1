/*
 * Exercises ZUNDEL_TRY and ZUNDEL_TRY_CONTEXT through small functions that return Result or
 * Status. On success the macro yields the value and the function goes on; on failure the enclosing
 * function returns the error at once. Step and context counters, passed in by pointer, show how
 * far a function got and whether a context was built.
 */
#include "base/try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zundel {
namespace {

// The error has two messages, which logText joins with a colon, so the tests can see that the
// whole chain survives being passed on.
[[nodiscard]] Result<int> parseDigit(char c) {
    if (c < '0' || c > '9') return fail(Error::chain({"not a digit", "got something else"}));
    return c - '0';
}

[[nodiscard]] Status checkEven(int value) {
    if (value % 2 != 0) return fail(std::to_string(value) + " is odd");
    return {};
}

// A unique_ptr cannot be copied, so unboxed compiles only if the macro moves the value out.
[[nodiscard]] Result<std::unique_ptr<int>> boxDigit(char c) {
    if (c < '0' || c > '9') return fail("nothing to box");
    return std::make_unique<int>(c - '0');
}

// Sums two digits, going on only while each step succeeds.
[[nodiscard]] Result<int> sumOfEvenDigits(char first, char second, int* stepsDone) {
    const int a = ZUNDEL_TRY(parseDigit(first));
    ++*stepsDone;
    // A Status carries no value, so the macro stands here as a plain statement. Only the first
    // digit is checked, which is why '4' and '5' give 9.
    ZUNDEL_TRY(checkEven(a));
    ++*stepsDone;
    const int b = ZUNDEL_TRY(parseDigit(second));
    ++*stepsDone;
    return a + b;
}

TEST(Try, YieldsTheValueOfASuccess) {
    int steps = 0;
    auto sum = sumOfEvenDigits('4', '5', &steps);
    ASSERT_TRUE(sum.has_value());
    EXPECT_EQ(*sum, 9);
    EXPECT_EQ(steps, 3);
}

TEST(Try, ReturnsTheErrorUnchangedAtTheFirstFailure) {
    int steps = 0;
    auto notADigit = sumOfEvenDigits('x', '5', &steps);
    ASSERT_FALSE(notADigit.has_value());
    EXPECT_EQ(notADigit.error(), Error::chain({"not a digit", "got something else"}));
    EXPECT_EQ(steps, 0);

    steps = 0;
    auto odd = sumOfEvenDigits('3', '5', &steps);
    ASSERT_FALSE(odd.has_value());
    EXPECT_EQ(odd.error().logText(), "3 is odd");
    // Parsing '3' succeeded and counted one step; the check for evenness then returned before the
    // second increment.
    EXPECT_EQ(steps, 1);

    steps = 0;
    auto second = sumOfEvenDigits('2', '?', &steps);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().logText(), "not a digit: got something else");
    EXPECT_EQ(steps, 2);
}

[[nodiscard]] Result<int> unboxed(char c) {
    std::unique_ptr<int> box = ZUNDEL_TRY(boxDigit(c));
    return *box + 10;
}

TEST(Try, MovesOutValuesThatCannotBeCopied) {
    EXPECT_EQ(unboxed('7'), Result<int>(17));
    EXPECT_EQ(unboxed('-').error().logText(), "nothing to box");
}

[[nodiscard]] Status evenDigit(char c) {
    // The inner macro hands its int to checkEven. '9' passes it and fails the outer one, while 'z'
    // returns from the inner one before checkEven is called.
    ZUNDEL_TRY(checkEven(ZUNDEL_TRY(parseDigit(c))));
    return {};
}

TEST(Try, NestsAndWorksInFunctionsReturningStatus) {
    EXPECT_TRUE(evenDigit('8').has_value());
    EXPECT_EQ(evenDigit('9').error().logText(), "9 is odd");
    EXPECT_EQ(evenDigit('z').error().logText(), "not a digit: got something else");
}

[[nodiscard]] Result<int> versionNumber(char c, int* contextsMade) {
    // The comma expression counts each evaluation of the context, so the test can prove that a
    // success does not build it.
    return ZUNDEL_TRY_CONTEXT(parseDigit(c), (++*contextsMade, "reading the version"));
}

TEST(Try, ContextIsPutInFrontOnlyOnFailure) {
    int contextsMade = 0;
    EXPECT_EQ(versionNumber('3', &contextsMade), Result<int>(3));
    EXPECT_EQ(contextsMade, 0);
    auto bad = versionNumber('v', &contextsMade);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().logText(), "reading the version: not a digit: got something else");
    EXPECT_EQ(contextsMade, 1);
}

[[nodiscard]] Status evenWithContext(int value) {
    // The context may be computed from local values; for 1 the result reads "checking 1: 1 is
    // odd".
    ZUNDEL_TRY_CONTEXT(checkEven(value), "checking " + std::to_string(value));
    return {};
}

TEST(Try, ContextWorksOnStatus) {
    EXPECT_TRUE(evenWithContext(2).has_value());
    EXPECT_EQ(evenWithContext(1).error().logText(), "checking 1: 1 is odd");
}

}  // namespace
}  // namespace zundel
