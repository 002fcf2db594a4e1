// Publishing: a Java runtime into its runtime channel, and the launcher's files
// with the channel manifest into the launcher channel, laid out as the program
// fetches them under its distribution base URL:
//   launcher.v1/manifest.json               the envelope of the channel manifest
//   launcher.v1/files/{path}                the launcher's files, by path
//   jvm.v1/{jvm}/{platform}/manifest.json.gz   the tree manifest, gzip
//   jvm.v1/{jvm}/{platform}/manifest.sig.json  its signatures (over the JSON text)
//   jvm.v1/{jvm}/{platform}/manifest.json.sig  an additional signature file, stored only
//   jvm.v1/{jvm}/{platform}/version.txt        the tree's version and a line feed
//   jvm.v1/{jvm}/{platform}/files/{xx}/{digest}  the runtime's files, by digest
//
// Publishing is idempotent: objects that are there with the right content are
// left alone, and the same input gives the same bytes. The objects go first and
// the signed documents last, each file written under a temporary name and
// renamed into place, so that a half-finished publication is never served as a
// complete one. Nothing is ever deleted (the additional signature file aside).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "channel/channel_manifest.h"
#include "channel/signing.h"
#include "digest/sha256.h"

namespace zundel::publish {

// The key names of the program's own key table.
inline constexpr std::string_view kLauncherKeyName = "zundel.v1";
inline constexpr std::string_view kRuntimeKeyName = "zundel.jvm.v1";

// The program reads a tree's version as a JSON number (a double): beyond this
// it would not compare equal to the same number in "version.txt".
inline constexpr std::int64_t kLargestVersion = std::int64_t{1} << 53;

std::filesystem::path launcherChannelDirectory(const std::filesystem::path& root);
std::filesystem::path runtimeChannelDirectory(const std::filesystem::path& root, std::string_view jvm,
                                              std::string_view platform);

// A runtime identifier: a relative path the program accepts, usable in a URL
// and as a directory name on Windows.
[[nodiscard]] Status checkJvmIdentifier(std::string_view jvm);
// A platform word: one path component under the same rules.
[[nodiscard]] Status checkPlatformWord(std::string_view platform);
[[nodiscard]] Status checkRuntimeVersion(std::int64_t version);

struct RuntimeOptions {
    std::filesystem::path javaHome;
    std::string jvm;
    std::string platform;
    std::int64_t version = 0;
    std::filesystem::path root;
    std::vector<SigningKey> keys;
    std::optional<std::filesystem::path> extraSignature;
    // Links out of the Java home are published as what they point to.
    bool followLinks = false;
    // Links to nothing are left out (and named in the log) rather than refused.
    bool leaveOutDanglingLinks = false;
};

// Publishes the runtime and returns the SHA-256 of its decompressed tree
// manifest (what the channel manifest pins). Progress and the summary go to
// `log` when it is given.
[[nodiscard]] Result<Sha256Digest> publishRuntime(const RuntimeOptions& options, std::ostream* log);

struct LauncherOptions {
    std::filesystem::path files;
    std::string jvm;
    // A JSON file holding the array that becomes "commandLines".
    std::filesystem::path commandLines;
    std::filesystem::path root;
    std::vector<SigningKey> keys;
    // Platform word to the SHA-256 of that runtime's decompressed tree manifest.
    std::map<std::string, Sha256Digest> pins;
    bool noVersionCheck = false;
    // Links out of the launcher's directory are published as what they point to.
    bool followLinks = false;
    // Links to nothing are left out (and named in the log) rather than refused.
    bool leaveOutDanglingLinks = false;
};

// Publishes the launcher's files and the envelope, after reading the envelope
// back as the program does (with the signing keys as the trusted keys). Pins
// that do not match the runtime published under the same root give warnings.
[[nodiscard]] Status publishLauncher(const LauncherOptions& options, std::ostream* log);

}  // namespace zundel::publish
