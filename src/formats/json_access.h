// Reading JSON documents with fixed error texts.
//
// Documents are parsed into nlohmann::json value trees. The accessors below are
// the only way the document readers look at members, so that a malformed
// document always fails with one of a few short messages naming the member.
//
// What the parser does, and what the accessors make of it:
// - Numbers: the parser keeps integers apart from fractions; the accessors do
//   not. Every number is read as a 64-bit IEEE double, as if the text had been
//   parsed as one (an integer beyond 2^53 is rounded the same way).
//   A number too large for a double (1e400) makes the text not JSON.
// - A repeated member name in one object keeps the LAST value; the earlier
//   ones are dropped without notice.
// - Object members come out sorted by the bytes of their names, not in text
//   order.
// - A UTF-8 byte order mark at the start of the text is skipped.
// - null is never treated as absence: a member present with the value null is
//   a member of the wrong kind for every accessor, the optional ones included.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zundel {

using Json = nlohmann::json;
using JsonObject = Json::object_t;
using JsonArray = Json::array_t;

// Parses `text` (already known to be UTF-8) as one JSON value. On failure the
// error's one message is the parser's description of the fault, for use as
// the cause under a reader's own "... is not JSON" message.
[[nodiscard]] Result<Json> parseJson(std::string_view text);

// Receives a document's parts in text order as the parser reads them, for
// readers of large documents that cannot afford the value tree. The
// semantics above (numbers, repeated names, member order) are then the
// reader's own to keep.
class JsonEvents : public nlohmann::json_sax<Json> {
public:
    bool parse_error(std::size_t position, const std::string& lastToken, const Json::exception& error) final;

private:
    friend Status parseJsonEvents(std::string_view text, JsonEvents& events);
    std::optional<std::string> fault_;
};

// Reads `text` (already known to be UTF-8) into `events`. Fails as parseJson
// does when the text is not JSON; a handler that returns false ends the
// reading without an error.
[[nodiscard]] Status parseJsonEvents(std::string_view text, JsonEvents& events);

// The value as an object; fails with "manifest is not an object" whatever the
// document really is.
[[nodiscard]] Result<const JsonObject*> asObject(const Json& value);

// Member accessors. Each applies asObject to `container` first. A missing
// member fails with "manifest has no {key}", one of another kind (null
// included) with "{key} has the wrong type". The pointers returned point into
// `container` and are never null, except where "absent" is said.
[[nodiscard]] Result<std::string> requireString(const Json& container, std::string_view key);
[[nodiscard]] Result<double> requireNumber(const Json& container, std::string_view key);
[[nodiscard]] Result<const JsonArray*> requireArray(const Json& container, std::string_view key);
[[nodiscard]] Result<const JsonObject*> requireObject(const Json& container, std::string_view key);
// A null pointer when the member is absent.
[[nodiscard]] Result<const JsonObject*> optionalObject(const Json& container, std::string_view key);
// None when the member is absent.
[[nodiscard]] Result<std::optional<bool>> optionalBool(const Json& container, std::string_view key);

// The texts of `values`, in order; the first element that is not a string
// fails the whole call with "{label} is not a string".
[[nodiscard]] Result<std::vector<std::string>> stringList(const JsonArray& values, std::string_view label);

// A member that may be one name or a list of names: absent gives none, a
// string a list of that one text, an array its texts (a non-string element
// fails with "{key} is not a string"); any other kind, null included, fails
// with "{key} is neither a name nor a list of them". Applies asObject first.
[[nodiscard]] Result<std::optional<std::vector<std::string>>> nameOrList(const Json& container, std::string_view key);

// The value truncated toward zero; NaN and negative values give 0, values of
// 2^64 or more give 2^64 - 1.
std::uint64_t toU64Saturating(double value);
// The value truncated toward zero; NaN gives 0, values of 2^63 or more give
// 2^63 - 1, values below -2^63 give -2^63.
std::int64_t toI64Saturating(double value);

}  // namespace zundel
