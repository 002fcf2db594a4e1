// The content store: how the server's objects are named, how a file on disk is
// recognised as holding one, and how one is brought to the paths that need it.
// There is no local cache: objects go straight into the tree that needs them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "digest/sha256.h"
#include "store/fetcher.h"

namespace zundel {

enum class ObjectAddressing {
    ByPath,    // base URL + the entry's path as the manifest writes it
    ByDigest,  // base URL + first two hex digits + "/" + all 64 hex digits
};

// One object that has to be brought into a tree.
struct FetchJob {
    std::string url;
    // Every path that must hold the object; never empty; the first is the
    // primary target, where the object is downloaded to.
    std::vector<std::filesystem::path> targets;
    // Parallel to `targets`: whether that path gets the executable permission
    // (Linux; ignored on Windows).
    std::vector<bool> executable;
    Sha256Digest digest;
    std::uint64_t size = 0;
};

// How a download waits when its object is ready but a target is held open by
// another program (on Windows the launcher's Java process holds its own
// files): the target is checked every `interval`, for at most `limit` from the
// first refusal; `waiting(true)` is called when such a wait starts and
// `waiting(false)` when it ends, from the downloading thread. A limit of zero
// waits not at all. Only a target that platform::checkReplaceable reports as
// held is waited for: any other failure stands at once.
struct HeldTargetWait {
    std::chrono::milliseconds limit{0};
    std::chrono::milliseconds interval{500};
    std::function<void(bool waiting)> waiting;
};

namespace Store {

// What a download's staging file adds to its target's name: "{target}.part".
inline constexpr std::string_view kStagingSuffix = ".part";

// Nothing is percent-encoded: the path is used exactly as written.
std::string objectUrl(std::string_view baseUrl, ObjectAddressing addressing, std::string_view path,
                      const Sha256Digest& digest);

// True exactly when a regular file (links followed) of `size` bytes whose
// SHA-256 is `digest` stands at `path`. Never fails: any error means false.
// The content is read only when the length already matches.
bool isUpToDate(const std::filesystem::path& path, const Sha256Digest& digest, std::uint64_t size);

// Puts the object at the primary target with up to three attempts 250 ms
// apart, each from the start, staging the download in "{target}.part" and
// checking its digest; then copies it to the further targets (not retried).
// The bytes downloaded go into `bytesDone`; a failed attempt takes its bytes
// back out (unless it failed only at the final move). A target held by
// another program when the object is ready is waited for as `held` says; a
// wait that runs out fails the call without another attempt.
[[nodiscard]] Status placeObject(const FetchJob& job, const Fetcher& fetcher, std::atomic<std::uint64_t>& bytesDone,
                                 const HeldTargetWait& held = {});

// The SHA-256 of zero bytes: the digest of the empty object.
const Sha256Digest& emptyDigest();

}  // namespace Store

}  // namespace zundel
