// The channel manifest: the signed description of what the launcher channel
// offers (the launcher's files, the Java runtime it needs, the command lines to
// start it with), read from an envelope.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "channel/signed_document.h"
#include "digest/sha256.h"

namespace zundel {

// One file of a tree (the launcher's or a Java runtime's).
struct FileEntry {
    // Relative to the tree's root, components separated by "/", exactly as the
    // manifest writes it; it has passed `checkRelativePath`.
    std::string path;
    Sha256Digest digest;
    std::uint64_t size = 0;
    // The manifest's "e" flag (false when absent): the file is executable.
    bool flagE = false;

    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// `text` itself when it is a relative path: not empty, no backslash, colon or
// NUL anywhere, and no component (between "/") that is empty, "." or "..".
// Otherwise fails with "{text} is not a relative path". Nothing else is
// checked: letter case and names the operating system reserves pass.
[[nodiscard]] Result<std::string> checkRelativePath(std::string_view text);
// The same rule as a yes or no, without a copy.
bool isRelativePath(std::string_view text);

struct CommandLine {
    // Argument templates for the Java executable, at least one.
    std::vector<std::string> arguments;
    // The systems and processor architectures it serves; none means any, an
    // empty list means none.
    std::optional<std::vector<std::string>> os;
    std::optional<std::vector<std::string>> arch;
    // Variables for the launcher's environment (values are templates), sorted
    // by the bytes of their names.
    std::vector<std::pair<std::string, std::string>> environment;

    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

struct ChannelManifest {
    // In manifest order.
    std::vector<FileEntry> files;
    std::string jvmIdentifier;
    // Platform name to the SHA-256 of the runtime's decompressed tree manifest.
    std::map<std::string, Sha256Digest> jvmManifestHash;
    bool jvmNoVersionCheck = false;
    // In manifest order, at least one.
    std::vector<CommandLine> commandLines;

    // Opens and checks the envelope (see `openEnvelope`), then reads the
    // manifest inside it. The first failure is returned.
    [[nodiscard]] static Result<ChannelManifest> fromEnvelope(std::string_view envelope,
                                                              const std::vector<TrustedKey>& keys = trustedKeys());
};

}  // namespace zundel
