/*
 * Pins down how JSON text is parsed and how typed members are read from it, including the exact
 * error messages. Most tests build a document with parsed, call an accessor on it and compare
 * either the value or the list that outcome makes of the result. The accessors are tried against
 * wrong containers, wrong member kinds and missing members, which must stay three distinguishable
 * cases. The last two tests need no JSON: they cover the conversion of doubles to 64-bit integers
 * at the edges of the range.
 */
#include "formats/json_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace zundel {
namespace {

using Messages = std::vector<std::string>;

// A bad document is recorded with ADD_FAILURE because the fatal assertions of gtest only work in
// functions returning void. The caller then goes on with a default-constructed Json, so later
// failures in the same test may only follow from this one.
Json parsed(std::string_view text) {
    auto value = parseJson(text);
    if (!value) ADD_FAILURE() << "test document does not parse: " << value.error().logText();
    return value ? std::move(*value) : Json();
}

// Runs an accessor and reduces the outcome to comparable text: "ok" or the
// whole error chain.
template <class T>
Messages outcome(const Result<T>& result) {
    if (result) return {"ok"};
    return result.error().messages();
}

TEST(JsonAccess, EveryAccessorChecksTheContainerFirst) {
    // Whatever the container is, if it is not an object the member is never looked at.
    for (const char* text : {"[]", "[{\"k\": 1}]", "\"k\"", "1", "true", "null"}) {
        SCOPED_TRACE(text);
        const Json container = parsed(text);
        // The same error is due even where the text holds a tempting match: an array whose element
        // has a "k", or a string that is itself "k". For the optional accessors too, a wrong
        // container is a failure and not an absent member.
        const Messages notObject{"manifest is not an object"};
        EXPECT_EQ(outcome(asObject(container)), notObject);
        EXPECT_EQ(outcome(requireString(container, "k")), notObject);
        EXPECT_EQ(outcome(requireNumber(container, "k")), notObject);
        EXPECT_EQ(outcome(requireArray(container, "k")), notObject);
        EXPECT_EQ(outcome(requireObject(container, "k")), notObject);
        EXPECT_EQ(outcome(optionalObject(container, "k")), notObject);
        EXPECT_EQ(outcome(optionalBool(container, "k")), notObject);
        EXPECT_EQ(outcome(nameOrList(container, "k")), notObject);
    }
}

// Every accessor against a member of every kind: only its own kind passes,
// null is never absence.
TEST(JsonAccess, KindMatrix) {
    // The accessors return different result types; run hides them behind one signature, each
    // lambda reducing its own result with outcome, so that all fit in one table.
    struct Accessor {
        const char* name;
        const char* kind;  // the member kind it accepts
        std::function<Messages(const Json&)> run;
    };
    const std::vector<Accessor> accessors = {
        {"requireString", "string", [](const Json& c) { return outcome(requireString(c, "k")); }},
        {"requireNumber", "number", [](const Json& c) { return outcome(requireNumber(c, "k")); }},
        {"requireArray", "array", [](const Json& c) { return outcome(requireArray(c, "k")); }},
        {"requireObject", "object", [](const Json& c) { return outcome(requireObject(c, "k")); }},
        {"optionalObject", "object", [](const Json& c) { return outcome(optionalObject(c, "k")); }},
        {"optionalBool", "boolean", [](const Json& c) { return outcome(optionalBool(c, "k")); }},
    };
    const std::vector<std::pair<const char*, const char*>> members = {
        {"string", "\"text\""}, {"number", "12"}, {"number", "-1.5"},   {"number", "18446744073709551615"},
        {"array", "[]"},        {"object", "{}"}, {"boolean", "false"}, {"null", "null"},
    };
    for (const Accessor& accessor : accessors) {
        for (const auto& [kind, text] : members) {
            SCOPED_TRACE(std::string(accessor.name) + " on " + text);
            const Json container = parsed(std::string("{\"k\": ") + text + ", \"other\": 1}");
            // The std::string on the left makes this a comparison of text; two const char* would
            // be compared by address.
            const Messages expected =
                std::string(kind) == accessor.kind ? Messages{"ok"} : Messages{"k has the wrong type"};
            EXPECT_EQ(accessor.run(container), expected);
        }
        SCOPED_TRACE(std::string(accessor.name) + " on a missing member");
        // Whether absence is accepted is read from the name, so an accessor added to the table
        // that tolerates a missing member needs a name starting with "optional". The "K" in the
        // document below shows that case matters.
        const bool optional = std::string(accessor.name).starts_with("optional");
        EXPECT_EQ(accessor.run(parsed("{\"K\": 1, \"other\": 1}")),
                  optional ? Messages{"ok"} : Messages{"manifest has no k"});
    }
}

TEST(JsonAccess, ValuesComeBackUnchanged) {
    const Json container = parsed(R"({"s": "žluť", "n": 17.25, "i": -3, "big": 18446744073709551615,
        "a": [1, "x"], "o": {"m": true}, "t": true, "f": false})");
    EXPECT_EQ(*requireString(container, "s"), "žluť");
    EXPECT_EQ(*requireNumber(container, "n"), 17.25);
    EXPECT_EQ(*requireNumber(container, "i"), -3.0);
    EXPECT_EQ(*requireNumber(container, "big"), 18446744073709551616.0);  // rounded as a double would be
    EXPECT_EQ((*requireArray(container, "a"))->size(), 2u);
    EXPECT_EQ((*requireObject(container, "o"))->count("m"), 1u);
    // Both sides are pointers, so equality means the two accessors lead to the same object, not to
    // two equal copies. Absence is a null pointer inside a successful result.
    EXPECT_EQ(*optionalObject(container, "o"), *requireObject(container, "o"));
    EXPECT_EQ(*optionalObject(container, "absent"), nullptr);
    EXPECT_EQ(*optionalBool(container, "t"), std::optional<bool>(true));
    EXPECT_EQ(*optionalBool(container, "f"), std::optional<bool>(false));
    EXPECT_EQ(*optionalBool(container, "absent"), std::nullopt);
}

TEST(JsonAccess, MemberNamesAreExact) {
    // Neither key is "Name": one differs in case, the other by a trailing space, so folding or
    // trimming names would let the first lookup succeed.
    const Json container = parsed(R"({"name": "a", "Name ": "b"})");
    EXPECT_EQ(outcome(requireString(container, "Name")), Messages{"manifest has no Name"});
    EXPECT_EQ(outcome(requireString(container, "name ")), Messages{"manifest has no name "});
    EXPECT_EQ(*requireString(container, "Name "), "b");
}

TEST(JsonAccess, RepeatedMemberKeepsTheLastValue) {
    const Json container = parsed(R"({"k": "first", "k": "second"})");
    EXPECT_EQ(*requireString(container, "k"), "second");
    // Also when the kinds differ: the earlier value leaves no trace.
    EXPECT_EQ(outcome(requireString(parsed(R"({"k": "text", "k": 5})"), "k")), Messages{"k has the wrong type"});
    EXPECT_EQ(*requireNumber(parsed(R"({"k": "text", "k": 5})"), "k"), 5.0);
}

TEST(JsonAccess, ParseFailuresDescribeTheFault) {
    // Lines and columns count from 1: in {"a": 1,} the closing brace is the ninth character. 1e400
    // is well-formed JSON but lies beyond the range of a double, and its message carries no
    // position.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"",
         "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal"},
        {"{\"a\": 1,}",
         "parse error at line 1, column 9: syntax error while parsing object key - unexpected '}'; "
         "expected string literal"},
        {"{} {}",
         "parse error at line 1, column 4: syntax error while parsing value - unexpected '{'; expected end "
         "of input"},
        {"{\"a\": 1e400}", "number overflow parsing '1e400'"},
        {"{\"a\": NaN}",
         "parse error at line 1, column 7: syntax error while parsing value - invalid literal; last "
         "read: '\"a\": N'"},
    };
    for (const auto& [text, description] : cases) {
        SCOPED_TRACE(text);
        auto value = parseJson(text);
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().messages(), Messages{description});
    }
}

TEST(JsonAccess, ByteOrderMarkIsSkipped) { EXPECT_EQ(*requireNumber(parsed("\xEF\xBB\xBF{\"v\": 2}"), "v"), 2.0); }

TEST(JsonAccess, StringList) {
    const Json values = parsed(R"([[], ["a", "", "ü"], ["a", 1, "b"], [null], [["x"]]])");
    // get_ref hands out references into values, which must therefore outlive lists and the arrays
    // taken from it.
    const auto& lists = values.get_ref<const JsonArray&>();
    EXPECT_EQ(*stringList(lists[0].get_ref<const JsonArray&>(), "os"), std::vector<std::string>{});
    EXPECT_EQ(*stringList(lists[1].get_ref<const JsonArray&>(), "os"), (std::vector<std::string>{"a", "", "ü"}));
    // One wrong element fails the whole list, even between good ones. The second argument comes
    // back as the subject of the message, which gives no index.
    EXPECT_EQ(outcome(stringList(lists[2].get_ref<const JsonArray&>(), "arch")), Messages{"arch is not a string"});
    EXPECT_EQ(outcome(stringList(lists[3].get_ref<const JsonArray&>(), "a command line argument")),
              Messages{"a command line argument is not a string"});
    EXPECT_EQ(outcome(stringList(lists[4].get_ref<const JsonArray&>(), "os")), Messages{"os is not a string"});
}

TEST(JsonAccess, NameOrList) {
    using Names = std::optional<std::vector<std::string>>;
    // An empty failure marks a case that must succeed. Only then is names compared, and there
    // nullopt means the member is absent, while an empty vector means an empty list.
    struct Case {
        const char* member;  // nullptr: absent
        Names names;
        Messages failure;
    };
    const std::vector<Case> cases = {
        {nullptr, std::nullopt, {}},
        {"\"windows\"", std::vector<std::string>{"windows"}, {}},
        {"[\"windows\"]", std::vector<std::string>{"windows"}, {}},
        {"[]", std::vector<std::string>{}, {}},
        {"[\"linux\", \"windows\"]", std::vector<std::string>{"linux", "windows"}, {}},
        {"5", std::nullopt, {"os is neither a name nor a list of them"}},
        {"null", std::nullopt, {"os is neither a name nor a list of them"}},
        {"true", std::nullopt, {"os is neither a name nor a list of them"}},
        {"{}", std::nullopt, {"os is neither a name nor a list of them"}},
        {"[\"a\", 1]", std::nullopt, {"os is not a string"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member ? c.member : "(absent)");
        const Json container = parsed(c.member ? std::string("{\"os\": ") + c.member + "}" : "{}");
        auto names = nameOrList(container, "os");
        if (c.failure.empty()) {
            ASSERT_TRUE(names.has_value()) << names.error().logText();
            EXPECT_EQ(*names, c.names);
        } else {
            ASSERT_FALSE(names.has_value());
            EXPECT_EQ(names.error().messages(), c.failure);
        }
    }
}

TEST(JsonAccess, ToU64Saturating) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Converting an out-of-range double to an integer is undefined in C++, so values past either
    // end must be clamped before any cast. 2^64 is the first value too large; doubles just below
    // it are 2048 apart, which makes 2^64 - 2048 the last one that fits. Fractions are dropped,
    // 12.9 giving 12, and NaN, which has no place in the order, must give 0.
    const std::vector<std::pair<double, std::uint64_t>> cases = {
        {-3.0, 0},
        {12.9, 12},
        {1e30, max},
        {0.0, 0},
        {-0.0, 0},
        {-0.5, 0},
        {0.999, 0},
        {nan, 0},
        {-inf, 0},
        {inf, max},
        {18446744073709551616.0, max},                    // 2^64
        {18446744073709549568.0, 18446744073709549568u},  // the largest double below 2^64
        {9007199254740993.0, 9007199254740992u},          // 2^53 + 1 is not a double
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(toU64Saturating(value), expected) << value;
    }
}

TEST(JsonAccess, ToI64Saturating) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // Fractions go towards zero, so -7.5 gives -7 and not -8. The two ends differ: 2^63 is one
    // above the maximum and is clamped, while -2^63 is the minimum itself and fits exactly.
    // Doubles are 1024 apart just below 2^63 but 2048 apart just below -2^63, which gives the
    // neighbours tested here.
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {-7.5, -7},
        {17.9, 17},
        {-0.9, 0},
        {nan, 0},
        {inf, max},
        {-inf, min},
        {9223372036854775808.0, max},                  // 2^63
        {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
        {-9223372036854775808.0, min},                 // -2^63 itself
        {-9223372036854777856.0, min},                 // the next double below -2^63
        {1e300, max},
        {-1e300, min},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(toI64Saturating(value), expected) << value;
    }
}

}  // namespace
}  // namespace zundel
