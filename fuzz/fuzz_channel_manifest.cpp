// ChannelManifest::fromEnvelope. The first input byte chooses what the rest
// is: an envelope taken as it is, or a manifest text that is put into an
// envelope signed with a fixed trusted key (so that the manifest reader is
// reached for every input). The answer is compared with a reading worked out
// step by step over the JSON value tree: the same manifest, or the same
// failure message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "channel/channel_manifest.h"
#include "formats/base64.h"
#include "formats/json_access.h"
#include "formats/utf8.h"
#include "support/fuzz_support.h"

namespace {

using namespace zundel;

// An empty failure is the only mark of success, so compare looks at it first. A refused result
// carries a default manifest, and nothing read before the failure is kept in it.
struct Expected {
    std::string failure;  // empty when the manifest is read
    ChannelManifest manifest;
};

Expected refuse(std::string message) { return {std::move(message), {}}; }

// Fetches member `key` of `object` with the reader's own wording on failure.
enum class Want { String, Number, Array, Object, Bool };
// Success has two shapes: `out` points at the value, or `out` is null because an optional member
// is absent. Clearing `out` first matters, since callers reuse one pointer and an old value would
// otherwise pass for an optional member. A JSON null counts as present, so {"files": null} gives
// "files has the wrong type". The pointer leads into the parsed tree and is good only while that
// tree lives.
std::optional<std::string> member(const Json& object, const char* key, Want want, bool required, const Json*& out) {
    out = nullptr;
    // The wording stays the same for nested elements: a number inside "files" or "commandLines" is
    // also reported as "manifest is not an object".
    if (!object.is_object()) return "manifest is not an object";
    const auto& members = object.get_ref<const JsonObject&>();
    const auto found = members.find(key);
    if (found == members.end()) {
        if (required) return "manifest has no " + std::string(key);
        return std::nullopt;
    }
    const Json& value = found->second;
    const bool right = want == Want::String   ? value.is_string()
                       : want == Want::Number ? value.is_number()
                       : want == Want::Array  ? value.is_array()
                       : want == Want::Object ? value.is_object()
                                              : value.is_boolean();
    if (!right) return std::string(key) + " has the wrong type";
    out = &value;
    return std::nullopt;
}

bool relative(const std::string& text) { return checkRelativePath(text).has_value(); }

// The order of the steps is part of the answer, because only the first failure is reported and its
// text is compared. A manifest lacking both "version" and "files" must say "manifest has no
// version". After a required member succeeds its pointer is never null, so it is used without a
// test.
Expected expectedManifest(std::string_view bytes) {
    if (!checkUtf8(bytes)) return refuse("the manifest is not UTF-8");
    const auto parsed = parseJson(bytes);
    if (!parsed) return refuse("the manifest is not JSON");
    const Json& top = *parsed;
    Expected out;
    ChannelManifest& m = out.manifest;
    const Json* value = nullptr;
    if (auto f = member(top, "version", Want::String, true, value)) return refuse(*f);
    // Only the string "1" passes. The number 1 has already failed as a wrong type, while "01"
    // gives "manifest format 01 is not supported".
    if (value->get_ref<const std::string&>() != "1") {
        return refuse("manifest format " + value->get_ref<const std::string&>() + " is not supported");
    }
    if (auto f = member(top, "files", Want::Array, true, value)) return refuse(*f);
    for (const Json& element : *value) {
        FileEntry entry;
        const Json* field = nullptr;
        // Each entry is read in the order s, name, h, e, and one entry is finished before the next
        // starts. A bad hash in the first entry therefore wins over a missing size in the second.
        if (auto f = member(element, "s", Want::Number, true, field)) return refuse(*f);
        // The size goes through a double, so integers above 2^53 may be rounded: 9007199254740993
        // becomes 9007199254740992.
        entry.size = toU64Saturating(field->get<double>());
        if (auto f = member(element, "name", Want::String, true, field)) return refuse(*f);
        entry.path = field->get_ref<const std::string&>();
        if (!relative(entry.path)) return refuse(entry.path + " is not a relative path");
        if (auto f = member(element, "h", Want::String, true, field)) return refuse(*f);
        auto digest = Sha256Digest::parse(field->get_ref<const std::string&>());
        if (!digest) return refuse(digest.error().outermost());
        entry.digest = *digest;
        if (auto f = member(element, "e", Want::Bool, false, field)) return refuse(*f);
        // An absent flag reads as false. The null test has to come first, because an optional
        // member may leave no value to read.
        entry.flagE = field != nullptr && field->get<bool>();
        // Entries keep the order of the array, and a repeated path is kept as a second entry.
        m.files.push_back(entry);
    }
    if (auto f = member(top, "jvmIdentifier", Want::String, true, value)) return refuse(*f);
    m.jvmIdentifier = value->get_ref<const std::string&>();
    if (!relative(m.jvmIdentifier)) return refuse(m.jvmIdentifier + " is not a relative path");
    if (auto f = member(top, "jvmManifestHash", Want::Object, false, value)) return refuse(*f);
    if (value != nullptr) {
        // With several bad hashes, the first one in the object's own iteration order decides the
        // message.
        for (const auto& [name, hash] : value->get_ref<const JsonObject&>()) {
            if (!hash.is_string()) return refuse("the manifest hash for " + name + " is not a string");
            auto bytes = decodeBase64(hash.get_ref<const std::string&>());
            if (!bytes) return refuse("the manifest hash for " + name + " is not base64");
            // The length is settled before the digest is built, which is why the result of
            // fromBytes is dereferenced without a check. Valid base64 of 31 bytes ends here, not
            // at the base64 message.
            if (bytes->size() != 32) return refuse("the manifest hash for " + name + " is not a sha256");
            m.jvmManifestHash.emplace(name, *Sha256Digest::fromBytes(*bytes));
        }
    }
    if (auto f = member(top, "jvmNoVersionCheck", Want::Bool, false, value)) return refuse(*f);
    m.jvmNoVersionCheck = value != nullptr && value->get<bool>();
    if (auto f = member(top, "commandLines", Want::Array, true, value)) return refuse(*f);
    // An empty array has the right type, so member lets it through and it needs its own refusal.
    if (value->empty()) return refuse("the manifest gives no command line at all");
    for (const Json& element : *value) {
        CommandLine line;
        const Json* field = nullptr;
        // This required lookup also proves that the element is an object, which the direct get_ref
        // on it further down depends on.
        if (auto f = member(element, "commandLine", Want::Array, true, field)) return refuse(*f);
        for (const Json& argument : *field) {
            if (!argument.is_string()) return refuse("a command line argument is not a string");
            line.arguments.push_back(argument.get_ref<const std::string&>());
        }
        // The list must hold at least one argument, but an argument may itself be an empty string:
        // [""] passes and [] does not.
        if (line.arguments.empty()) return refuse("the manifest leaves a command line empty");
        // "os" is finished before "arch", so if both are malformed the message is about "os".
        for (const char* key : {"os", "arch"}) {
            // The optional keeps an absent member apart from an empty list: without "os" it stays
            // unset, while "os": [] gives a set but empty vector. A single name and a list of one
            // name give the same result.
            std::optional<std::vector<std::string>> names;
            const auto& members = element.get_ref<const JsonObject&>();
            if (const auto found = members.find(key); found != members.end()) {
                if (found->second.is_string()) {
                    names = std::vector<std::string>{found->second.get_ref<const std::string&>()};
                } else if (found->second.is_array()) {
                    names.emplace();
                    for (const Json& name : found->second) {
                        if (!name.is_string()) return refuse(std::string(key) + " is not a string");
                        names->push_back(name.get_ref<const std::string&>());
                    }
                } else {
                    return refuse(std::string(key) + " is neither a name nor a list of them");
                }
            }
            (std::string_view(key) == "os" ? line.os : line.arch) = std::move(names);
        }
        if (auto f = member(element, "environment", Want::Object, false, field)) return refuse(*f);
        if (field != nullptr) {
            for (const auto& [name, text] : field->get_ref<const JsonObject&>()) {
                if (!text.is_string()) return refuse("the value of " + name + " is not a string");
                line.environment.emplace_back(name, text.get_ref<const std::string&>());
            }
        }
        // Sorted by the bytes of the names, a prefix first.
        std::sort(line.environment.begin(), line.environment.end(), [](const auto& a, const auto& b) {
            // The casts matter where char is signed: byte 0xC3 would count as -61 and sort before
            // 'a' (97), while as unsigned it is 195 and sorts after. Names are unique within an
            // object, so there are no ties and the sort need not be stable.
            return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                                [](char x, char y) { return static_cast<unsigned char>(x) <
                                                                            static_cast<unsigned char>(y); });
        });
        m.commandLines.push_back(std::move(line));
    }
    return out;
}

// For a refusal only the outermost message has to agree, not the causes beneath it. For a success
// every field is compared separately, so a report shows which one differs.
void compare(const Result<ChannelManifest>& actual, const Expected& expected) {
    if (!expected.failure.empty()) {
        FUZZ_CHECK(!actual.has_value());
        FUZZ_CHECK_EQ(actual.error().outermost(), expected.failure);
        return;
    }
    // The fixed text serves to get the whole error chain into the report when a manifest that
    // should be read is refused. The lines below dereference `actual`, so this check must not
    // return on a mismatch.
    if (!actual) FUZZ_CHECK_EQ(fuzz::chainOf(actual.error()), std::string("(read)"));
    FUZZ_CHECK(actual->files == expected.manifest.files);
    FUZZ_CHECK_EQ(actual->jvmIdentifier, expected.manifest.jvmIdentifier);
    FUZZ_CHECK(actual->jvmManifestHash == expected.manifest.jvmManifestHash);
    FUZZ_CHECK_EQ(actual->jvmNoVersionCheck, expected.manifest.jvmNoVersionCheck);
    FUZZ_CHECK(actual->commandLines == expected.manifest.commandLines);
    // What later steps rely on.
    FUZZ_CHECK(!actual->commandLines.empty());
    for (const FileEntry& file : actual->files) FUZZ_CHECK(relative(file.path));
    for (const CommandLine& line : actual->commandLines) {
        FUZZ_CHECK(!line.arguments.empty());
        // Starting at 1 lets an environment of zero or one entry pass. The strict comparison rules
        // out repeated names as well as wrong order.
        for (std::size_t i = 1; i < line.environment.size(); ++i) {
            FUZZ_CHECK(line.environment[i - 1].first < line.environment[i].first);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without this, data[0] would be read from an empty input and size - 1 would wrap to a huge
    // length.
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Only the lowest bit counts: 0x31 leads to a signed manifest text, 0x30 to a raw envelope.
    if (data[0] & 1) {
        // A manifest text, signed.
        auto envelope = makeEnvelope(rest, {fuzz::launcherKey()});
        // Wrapping has to work for arbitrary bytes, including ones that are not UTF-8, so that the
        // manifest's own UTF-8 refusal can be reached.
        FUZZ_CHECK(envelope.has_value());
        compare(ChannelManifest::fromEnvelope(*envelope, fuzz::keys()), expectedManifest(rest));
    } else {
        // An envelope as it is.
        const auto opened = fuzz::expectedOpenEnvelope(rest);
        const auto manifest = ChannelManifest::fromEnvelope(rest, fuzz::keys());
        // `opened.value` has two meanings: the failure message when `ok` is false, the bytes
        // inside the envelope when it is true. An envelope that cannot be opened must fail with
        // that same message before any manifest rule applies.
        if (!opened.ok) {
            FUZZ_CHECK(!manifest.has_value());
            FUZZ_CHECK_EQ(manifest.error().outermost(), opened.value);
        } else {
            compare(manifest, expectedManifest(opened.value));
        }
    }
    return 0;
}
