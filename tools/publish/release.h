// A release: the runtimes, then the launcher that pins them, then a check of
// the site as clients read it, in one command.
//
// The order is the one a client can never be caught out by: every runtime's
// objects and documents are in place before the launcher channel's envelope
// names them, and the envelope is written last (each file by rename, as
// publishRuntime and publishLauncher write them). A client that reads the
// site meanwhile finds the earlier release whole.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "channel/signing.h"
#include "publish/verify.h"

namespace zundel::publish {

struct ReleaseRuntime {
    std::string platform;
    // A Java home or a Java home archive (.tar.gz, .tgz, .zip).
    std::filesystem::path javaHome;
};

struct ReleaseOptions {
    std::string jvm;
    std::int64_t runtimeVersion = 0;
    std::vector<ReleaseRuntime> runtimes;  // at least one
    std::filesystem::path files;
    std::filesystem::path commandLines;
    std::filesystem::path root;
    std::vector<SigningKey> runtimeKeys;
    std::vector<SigningKey> launcherKeys;
    bool followLinks = false;
    bool leaveOutDanglingLinks = false;
};

// Publishes the release and reads the whole site back (verifySite, with the
// public keys of the keys signing under zundel.v1 and zundel.jvm.v1 as the
// keys clients hold). An error when publishing failed; otherwise the site's
// report, whose faults the caller names.
[[nodiscard]] Result<SiteReport> publishRelease(const ReleaseOptions& options, std::ostream* log);

}  // namespace zundel::publish
