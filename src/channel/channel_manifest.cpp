/*
 * Turns a signed envelope into a checked manifest structure and defines which paths may appear in
 * one. The envelope is opened and its signature checked first; the JSON inside is then read from
 * the version down to the command lines, with one helper for a file entry and one for a command
 * line. A failure at any step ends the whole read, so a caller gets a complete manifest or an
 * error, not a partly filled one. The path rule covers file names and the runtime's identifier
 * alike.
 */
#include "channel/channel_manifest.h"

#include <algorithm>

#include "base/try.h"
#include "formats/base64.h"
#include "formats/json_access.h"
#include "formats/utf8.h"

namespace zundel {

namespace {

// The members are read in the order s, name, h, e, so an entry with several faults reports the
// first of these.
[[nodiscard]] Result<FileEntry> readFileEntry(const Json& element) {
    FileEntry entry;
    auto size = ZUNDEL_TRY(requireNumber(element, "s"));
    entry.size = toU64Saturating(size);
    auto name = ZUNDEL_TRY(requireString(element, "name"));
    auto path = ZUNDEL_TRY(checkRelativePath(name));
    entry.path = std::move(path);
    auto hash = ZUNDEL_TRY(requireString(element, "h"));
    auto digest = ZUNDEL_TRY(Sha256Digest::parse(hash));
    entry.digest = digest;
    auto flag = ZUNDEL_TRY(optionalBool(element, "e"));
    entry.flagE = flag.value_or(false);
    return entry;
}

[[nodiscard]] Result<CommandLine> readCommandLine(const Json& element) {
    CommandLine line;
    auto arguments = ZUNDEL_TRY(requireArray(element, "commandLine"));
    auto texts = ZUNDEL_TRY(stringList(*arguments, "a command line argument"));
    if (texts.empty()) return fail("the manifest leaves a command line empty");
    line.arguments = std::move(texts);
    // An absent filter and an empty list mean different things, so the optional is stored as it
    // came and not flattened to a list.
    auto os = ZUNDEL_TRY(nameOrList(element, "os"));
    line.os = std::move(os);
    auto arch = ZUNDEL_TRY(nameOrList(element, "arch"));
    line.arch = std::move(arch);
    auto environment = ZUNDEL_TRY(optionalObject(element, "environment"));
    if (environment != nullptr) {
        for (const auto& [name, value] : *environment) {
            if (!value.is_string()) return fail("the value of " + name + " is not a string");
            line.environment.emplace_back(name, value.get_ref<const std::string&>());
        }
    }
    // std::string compares as unsigned bytes: UTF-8 byte order, a prefix first.
    std::stable_sort(line.environment.begin(), line.environment.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return line;
}

[[nodiscard]] Result<ChannelManifest> readManifest(std::string_view bytes) {
    ZUNDEL_TRY_CONTEXT(checkUtf8(bytes), "the manifest is not UTF-8");
    auto document = ZUNDEL_TRY_CONTEXT(parseJson(bytes), "the manifest is not JSON");

    auto version = ZUNDEL_TRY(requireString(document, "version"));
    // Checked before the other members, so a manifest of another format is refused for its version
    // and not for the first member it lays out differently.
    if (version != "1") return fail("manifest format " + version + " is not supported");

    ChannelManifest manifest;
    auto files = ZUNDEL_TRY(requireArray(document, "files"));
    manifest.files.reserve(files->size());
    for (const Json& element : *files) {
        auto entry = ZUNDEL_TRY(readFileEntry(element));
        manifest.files.push_back(std::move(entry));
    }

    auto identifier = ZUNDEL_TRY(requireString(document, "jvmIdentifier"));
    auto jvmPath = ZUNDEL_TRY(checkRelativePath(identifier));
    manifest.jvmIdentifier = std::move(jvmPath);

    auto hashes = ZUNDEL_TRY(optionalObject(document, "jvmManifestHash"));
    if (hashes != nullptr) {
        for (const auto& [name, value] : *hashes) {
            if (!value.is_string()) return fail("the manifest hash for " + name + " is not a string");
            auto bytes = ZUNDEL_TRY_CONTEXT(decodeBase64(value.get_ref<const std::string&>()),
                                            "the manifest hash for " + name + " is not base64");
            // Text that decodes well can still have the wrong length: a SHA-256 digest is 32
            // bytes.
            auto digest = Sha256Digest::fromBytes(bytes);
            if (!digest) return fail("the manifest hash for " + name + " is not a sha256");
            manifest.jvmManifestHash.emplace(name, *digest);
        }
    }

    auto noVersionCheck = ZUNDEL_TRY(optionalBool(document, "jvmNoVersionCheck"));
    manifest.jvmNoVersionCheck = noVersionCheck.value_or(false);

    auto lines = ZUNDEL_TRY(requireArray(document, "commandLines"));
    if (lines->empty()) return fail("the manifest gives no command line at all");
    for (const Json& element : *lines) {
        auto line = ZUNDEL_TRY(readCommandLine(element));
        manifest.commandLines.push_back(std::move(line));
    }
    return manifest;
}

}  // namespace

bool isRelativePath(std::string_view text) {
    if (text.empty()) return false;
    // One pass: every component is checked at the "/" (or the end) that
    // closes it. A NUL ends a file name where the operating system reads it,
    // so the name would stand for a shorter one ("..\0x" for ".."); it is
    // refused like the characters that separate or qualify paths.
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final component is checked too.
    // For "a/.." the slash at 1 closes "a" and start becomes 2; at i = 4 the piece is ".." and the
    // path is refused. A leading, doubled or trailing slash leaves an empty piece and fails the
    // same way.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The end test comes first, so text[i] is not read at i == size, which lies outside the
        // view.
        if (i == text.size() || text[i] == '/') {
            const std::string_view piece = text.substr(start, i - start);
            if (piece.empty() || piece == "." || piece == "..") return false;
            start = i + 1;
        } else if (text[i] == '\\' || text[i] == ':' || text[i] == '\0') {
            return false;
        }
    }
    return true;
}

Result<std::string> checkRelativePath(std::string_view text) {
    if (!isRelativePath(text)) return fail(std::string(text) + " is not a relative path");
    return std::string(text);
}

Result<ChannelManifest> ChannelManifest::fromEnvelope(std::string_view envelope, const std::vector<TrustedKey>& keys) {
    // The bytes come back only after a signature on them has matched one of the keys, and the
    // manifest is parsed from those same bytes.
    auto bytes = ZUNDEL_TRY(openEnvelope(envelope, keys));
    return readManifest(bytes);
}

}  // namespace zundel
