/*
 * Turns file lists and runtime pins into the JSON text of the two manifests. Both writers spell a
 * file's digest in hex and its size as a number, and leave out flags that are false, which the
 * channel manifest's reader fills in again.
 */
#include "channel/manifest_writer.h"

#include <utility>

#include "channel/tree_manifest.h"
#include "formats/base64.h"

namespace zundel {

std::string treeManifestText(const std::vector<FileEntry>& files, std::int64_t version) {
    Json tree = Json::object();
    Json members = Json::object();
    for (const FileEntry& file : files) {
        // Each inner pair starts with a string, so the braces build an object and not an array of
        // arrays.
        Json entry = {{"h", file.digest.toHex()}, {"s", file.size}};
        if (file.flagE) entry["e"] = true;
        // The path is the key, so a path listed twice keeps only its later entry.
        members[file.path] = std::move(entry);
    }
    tree["files"] = std::move(members);
    tree["version"] = version;
    return tree.dump();
}

std::string treeManifestGzip(std::string_view text) { return gzipCompress(text, 9); }

std::string channelManifestText(const std::vector<FileEntry>& files, std::string_view jvmIdentifier,
                                const std::map<std::string, Sha256Digest>& jvmManifestHash, bool jvmNoVersionCheck,
                                Json commandLines) {
    Json manifest = Json::object();
    manifest["version"] = "1";
    Json members = Json::array();
    for (const FileEntry& entry : files) {
        Json file = {{"name", entry.path}, {"h", entry.digest.toHex()}, {"s", entry.size}};
        if (entry.flagE) file["e"] = true;
        members.push_back(std::move(file));
    }
    manifest["files"] = std::move(members);
    manifest["jvmIdentifier"] = jvmIdentifier;
    if (!jvmManifestHash.empty()) {
        Json pins = Json::object();
        for (const auto& [platform, digest] : jvmManifestHash) {
            // A pin is the base64 of the 32 raw digest bytes, unlike the hex in the file entries;
            // the reader decodes it that way.
            pins[platform] = encodeBase64(
                std::string_view(reinterpret_cast<const char*>(digest.bytes().data()), digest.bytes().size()));
        }
        manifest["jvmManifestHash"] = std::move(pins);
    }
    if (jvmNoVersionCheck) manifest["jvmNoVersionCheck"] = true;
    manifest["commandLines"] = std::move(commandLines);
    return manifest.dump();
}

}  // namespace zundel
