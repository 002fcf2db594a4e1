// Writing the two manifests the program reads (channel_manifest.h,
// tree_manifest.h), for the publisher and the tests. In a source file of its
// own, so that the program, which only reads manifests, links none of it.
// What these write, the readers beside them read back as it was given (the
// tree manifest's files sorted by the bytes of their paths).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "channel/channel_manifest.h"
#include "digest/sha256.h"
#include "formats/json_access.h"

namespace zundel {

// The tree manifest's JSON text: {"files": {path: {"e"?, "h", "s"}}, "version"}.
std::string treeManifestText(const std::vector<FileEntry>& files, std::int64_t version);

// The gzip stream of the tree manifest ("manifest.json.gz"); the header carries
// no time and no name, so the same text always gives the same bytes.
std::string treeManifestGzip(std::string_view text);

// The channel manifest's JSON text, the document an envelope carries:
// {"version": "1", "files": [{"name", "h", "s", "e"?}], "jvmIdentifier",
// "jvmManifestHash"? (base64 of each pin; left out when there is none),
// "jvmNoVersionCheck"? (only when true), "commandLines"}. `commandLines` goes
// in as it stands: the array the operator wrote.
std::string channelManifestText(const std::vector<FileEntry>& files, std::string_view jvmIdentifier,
                                const std::map<std::string, Sha256Digest>& jvmManifestHash, bool jvmNoVersionCheck,
                                Json commandLines);

}  // namespace zundel
