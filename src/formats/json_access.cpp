/*
 * Turns JSON text into a value tree or a stream of events, and reads typed members out of the
 * tree. Parser exceptions are caught here and become error results with the library's tag cut off.
 * The member accessors share one path: asObject checks the container, findMember looks the key up,
 * memberOfKind checks the kind, and only then is the value taken out. The saturating conversions
 * bring doubles into the 64-bit integer ranges.
 */
#include "formats/json_access.h"

#include <cmath>
#include <limits>

#include "base/try.h"

namespace zundel {

namespace {

// Looks up `key`; null when absent. Fails when `container` is not an object.
[[nodiscard]] Result<const Json*> findMember(const Json& container, std::string_view key) {
    const JsonObject* object = ZUNDEL_TRY(asObject(container));
    const auto found = object->find(key);
    // A null pointer here is a success, so callers can tell an absent member from a container of
    // the wrong kind, which is an error.
    if (found == object->end()) return nullptr;
    return &found->second;
}

std::string missing(std::string_view key) { return "manifest has no " + std::string(key); }
std::string wrongType(std::string_view key) { return std::string(key) + " has the wrong type"; }

enum class Presence { Required, Optional };

// The member `key` of `container`, checked with `isKind` (one of Json's is_...
// tests). An absent member fails as missing when it is required, and gives
// null when it is optional; a present one of another kind fails as the wrong
// type.
[[nodiscard]] Result<const Json*> memberOfKind(const Json& container, std::string_view key,
                                               bool (Json::*isKind)() const, Presence presence) {
    const Json* member = ZUNDEL_TRY(findMember(container, key));
    if (member == nullptr) {
        if (presence == Presence::Required) return fail(missing(key));
        return nullptr;
    }
    // This test must come before the value is taken out: on another kind get_ref throws and
    // get_ptr gives null. A member holding null is present, so it ends here even when it is
    // optional.
    if (!(member->*isKind)()) return fail(wrongType(key));
    return member;
}

// The library's exception texts start with an "[json.exception.<kind>.<id>] "
// tag, which says nothing to a reader of the error.
std::string withoutTag(std::string_view what) {
    if (!what.empty() && what.front() == '[') {
        const auto end = what.find("] ");
        if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

}  // namespace

Result<Json> parseJson(std::string_view text) {
    // The library reports faults by exceptions; they end here.
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        return fail(withoutTag(error.what()));
    }
}

// Keeps the fault for parseJsonEvents to return once the parser has stopped; false makes it stop.
bool JsonEvents::parse_error(std::size_t, const std::string&, const Json::exception& error) {
    fault_ = withoutTag(error.what());
    return false;
}

Status parseJsonEvents(std::string_view text, JsonEvents& events) {
    // Clears the fault of an earlier run, which would otherwise make a good text fail when the
    // same events object is used again.
    events.fault_.reset();
    try {
        // The returned bool is not used, because it is false both for a syntax fault and for a
        // handler that ended the reading. Only fault_ tells the two apart.
        Json::sax_parse(text.begin(), text.end(), &events);
    } catch (const Json::exception& error) {
        return fail(withoutTag(error.what()));
    }
    if (events.fault_) return fail(*events.fault_);
    return {};
}

Result<const JsonObject*> asObject(const Json& value) {
    if (!value.is_object()) return fail("manifest is not an object");
    return value.get_ptr<const JsonObject*>();
}

Result<std::string> requireString(const Json& container, std::string_view key) {
    const Json* member = ZUNDEL_TRY(memberOfKind(container, key, &Json::is_string, Presence::Required));
    // The text is copied into the result, so unlike the pointers of the other accessors it stays
    // valid after `container` is gone.
    return member->get_ref<const std::string&>();
}

Result<double> requireNumber(const Json& container, std::string_view key) {
    const Json* member = ZUNDEL_TRY(memberOfKind(container, key, &Json::is_number, Presence::Required));
    // Integers pass is_number too and are converted here: 9007199254740993 (2^53 + 1) comes out as
    // 9007199254740992.
    return member->get<double>();
}

Result<const JsonArray*> requireArray(const Json& container, std::string_view key) {
    const Json* member = ZUNDEL_TRY(memberOfKind(container, key, &Json::is_array, Presence::Required));
    return member->get_ptr<const JsonArray*>();
}

Result<const JsonObject*> requireObject(const Json& container, std::string_view key) {
    const Json* member = ZUNDEL_TRY(memberOfKind(container, key, &Json::is_object, Presence::Required));
    return member->get_ptr<const JsonObject*>();
}

Result<const JsonObject*> optionalObject(const Json& container, std::string_view key) {
    const Json* member = ZUNDEL_TRY(memberOfKind(container, key, &Json::is_object, Presence::Optional));
    if (member == nullptr) return nullptr;
    return member->get_ptr<const JsonObject*>();
}

Result<std::optional<bool>> optionalBool(const Json& container, std::string_view key) {
    const Json* member = ZUNDEL_TRY(memberOfKind(container, key, &Json::is_boolean, Presence::Optional));
    // An empty optional inside a success, which keeps "absent" distinct from both a present false
    // and a failure.
    if (member == nullptr) return std::optional<bool>();
    return std::optional<bool>(member->get<bool>());
}

Result<std::vector<std::string>> stringList(const JsonArray& values, std::string_view label) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const Json& value : values) {
        if (!value.is_string()) return fail(std::string(label) + " is not a string");
        texts.push_back(value.get_ref<const std::string&>());
    }
    return texts;
}

Result<std::optional<std::vector<std::string>>> nameOrList(const Json& container, std::string_view key) {
    using Names = std::optional<std::vector<std::string>>;
    // Uses findMember directly, since memberOfKind can test for one kind only and two are accepted
    // here.
    const Json* value = ZUNDEL_TRY(findMember(container, key));
    if (value == nullptr) return Names();
    if (value->is_string()) return Names(std::vector<std::string>{value->get_ref<const std::string&>()});
    if (value->is_array()) {
        return Names(ZUNDEL_TRY(stringList(value->get_ref<const JsonArray&>(), key)));
    }
    return fail(std::string(key) + " is neither a name nor a list of them");
}

std::uint64_t toU64Saturating(double value) {
    // The range checks must precede the cast, because converting a double whose truncated value
    // does not fit the integer type is undefined behaviour.
    if (std::isnan(value) || value <= 0.0) return 0;
    // 2^64 is exactly representable; everything below it truncates into range.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::int64_t toI64Saturating(double value) {
    if (std::isnan(value)) return 0;
    // The bound is 2^63, which a double holds exactly; 2^63 - 1 would be rounded up to it. The
    // lower test is strict because -2^63 itself fits. In between, -1.5 gives -1.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace zundel
