#include "channel/channel_manifest.h"

#include <algorithm>

#include "json/base64.h"
#include "json/json_access.h"
#include "json/utf8.h"

namespace zundel {

namespace {

Result<FileEntry> readFileEntry(const Json& element) {
    FileEntry entry;
    auto size = requireNumber(element, "s");
    if (!size) return fail(std::move(size.error()));
    entry.size = toU64Saturating(*size);
    auto name = requireString(element, "name");
    if (!name) return fail(std::move(name.error()));
    auto path = checkRelativePath(*name);
    if (!path) return fail(std::move(path.error()));
    entry.path = std::move(*path);
    auto hash = requireString(element, "h");
    if (!hash) return fail(std::move(hash.error()));
    auto digest = Sha256Digest::parse(*hash);
    if (!digest) return fail(std::move(digest.error()));
    entry.digest = *digest;
    auto flag = optionalBool(element, "e");
    if (!flag) return fail(std::move(flag.error()));
    entry.flagE = flag->value_or(false);
    return entry;
}

Result<CommandLine> readCommandLine(const Json& element) {
    CommandLine line;
    auto arguments = requireArray(element, "commandLine");
    if (!arguments) return fail(std::move(arguments.error()));
    auto texts = stringList(**arguments, "a command line argument");
    if (!texts) return fail(std::move(texts.error()));
    if (texts->empty()) return fail("the manifest leaves a command line empty");
    line.arguments = std::move(*texts);
    auto os = nameOrList(element, "os");
    if (!os) return fail(std::move(os.error()));
    line.os = std::move(*os);
    auto arch = nameOrList(element, "arch");
    if (!arch) return fail(std::move(arch.error()));
    line.arch = std::move(*arch);
    auto environment = optionalObject(element, "environment");
    if (!environment) return fail(std::move(environment.error()));
    if (*environment != nullptr) {
        for (const auto& [name, value] : **environment) {
            if (!value.is_string()) return fail("the value of " + name + " is not a string");
            line.environment.emplace_back(name, value.get_ref<const std::string&>());
        }
    }
    // std::string compares as unsigned bytes: UTF-8 byte order, a prefix first.
    std::stable_sort(line.environment.begin(), line.environment.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return line;
}

Result<ChannelManifest> readManifest(std::string_view bytes) {
    if (auto utf8 = checkUtf8(bytes); !utf8) return fail(std::move(utf8.error()).context("the manifest is not UTF-8"));
    auto document = parseJson(bytes);
    if (!document) return fail(std::move(document.error()).context("the manifest is not JSON"));

    auto version = requireString(*document, "version");
    if (!version) return fail(std::move(version.error()));
    if (*version != "1") return fail("manifest format " + *version + " is not supported");

    ChannelManifest manifest;
    auto files = requireArray(*document, "files");
    if (!files) return fail(std::move(files.error()));
    manifest.files.reserve((*files)->size());
    for (const Json& element : **files) {
        auto entry = readFileEntry(element);
        if (!entry) return fail(std::move(entry.error()));
        manifest.files.push_back(std::move(*entry));
    }

    auto identifier = requireString(*document, "jvmIdentifier");
    if (!identifier) return fail(std::move(identifier.error()));
    auto jvmPath = checkRelativePath(*identifier);
    if (!jvmPath) return fail(std::move(jvmPath.error()));
    manifest.jvmIdentifier = std::move(*jvmPath);

    auto hashes = optionalObject(*document, "jvmManifestHash");
    if (!hashes) return fail(std::move(hashes.error()));
    if (*hashes != nullptr) {
        for (const auto& [name, value] : **hashes) {
            if (!value.is_string()) return fail("the manifest hash for " + name + " is not a string");
            auto bytes = decodeBase64(value.get_ref<const std::string&>());
            if (!bytes) {
                return fail(std::move(bytes.error()).context("the manifest hash for " + name + " is not base64"));
            }
            auto digest = Sha256Digest::fromBytes(*bytes);
            if (!digest) return fail("the manifest hash for " + name + " is not a sha256");
            manifest.jvmManifestHash.emplace(name, *digest);
        }
    }

    auto noVersionCheck = optionalBool(*document, "jvmNoVersionCheck");
    if (!noVersionCheck) return fail(std::move(noVersionCheck.error()));
    manifest.jvmNoVersionCheck = noVersionCheck->value_or(false);

    auto lines = requireArray(*document, "commandLines");
    if (!lines) return fail(std::move(lines.error()));
    if ((*lines)->empty()) return fail("the manifest gives no command line at all");
    for (const Json& element : **lines) {
        auto line = readCommandLine(element);
        if (!line) return fail(std::move(line.error()));
        manifest.commandLines.push_back(std::move(*line));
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
    for (std::size_t i = 0; i <= text.size(); ++i) {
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
    auto bytes = openEnvelope(envelope, keys);
    if (!bytes) return fail(std::move(bytes.error()));
    return readManifest(*bytes);
}

}  // namespace zundel
