/*
 * Runs a whole release by calling the two publishing functions in turn and then reading the result
 * back from the same root directory. The digest that each runtime's publication returns is kept
 * under its platform word and handed on as a launcher pin. A failure in publishing ends the run
 * with an error, while faults found by the final check come back inside a successful report.
 */
#include "publish/release.h"

#include <map>

#include "base/try.h"
#include "platform/text.h"
#include "publish/publish.h"

namespace zundel::publish {

namespace {

// The key clients hold under `name`: the public half of the signing key of
// that name, when one signs under it.
TrustedKey clientKey(std::string_view name, const std::vector<SigningKey>& keys) {
    // With no key of that name the public key stays empty, and with several the last one in the
    // list wins.
    TrustedKey trusted{std::string(name), std::nullopt};
    for (const SigningKey& key : keys) {
        if (key.name == name) trusted.publicKey = key.publicKey;
    }
    return trusted;
}

}  // namespace

Result<SiteReport> publishRelease(const ReleaseOptions& options, std::ostream* log) {
    if (options.runtimes.empty()) return fail("a release needs at least one runtime");

    // The runtimes first, each pinned by what it published.
    std::map<std::string, Sha256Digest> pins;
    for (const ReleaseRuntime& runtime : options.runtimes) {
        // Pins are keyed by platform, so a second entry for one platform has no place of its own.
        // When it is refused here the first entry is already published, but the launcher has not
        // been touched.
        if (pins.contains(runtime.platform)) return fail("two runtimes for the platform " + runtime.platform);
        RuntimeOptions publishing{.javaHome = runtime.javaHome,
                                  .jvm = options.jvm,
                                  .platform = runtime.platform,
                                  .version = options.runtimeVersion,
                                  .root = options.root,
                                  .keys = options.runtimeKeys,
                                  .extraSignature = std::nullopt,
                                  .followLinks = options.followLinks,
                                  .leaveOutDanglingLinks = options.leaveOutDanglingLinks};
        const Sha256Digest pin = ZUNDEL_TRY_CONTEXT(publishRuntime(publishing, log),
                                                    "publishing the runtime for " + runtime.platform);
        pins.emplace(runtime.platform, pin);
    }

    // The launcher, whose envelope names them, last.
    LauncherOptions launcher{.files = options.files,
                             .jvm = options.jvm,
                             .commandLines = options.commandLines,
                             .root = options.root,
                             .keys = options.launcherKeys,
                             .pins = std::move(pins),
                             .noVersionCheck = false,
                             .followLinks = options.followLinks,
                             .leaveOutDanglingLinks = options.leaveOutDanglingLinks};
    ZUNDEL_TRY_CONTEXT(publishLauncher(launcher, log), "publishing the launcher");

    // What clients will read, with the keys they hold.
    std::vector<SigningKey> all = options.launcherKeys;
    // The lists are joined because the lookup goes by key name alone, whichever list a key came
    // in.
    all.insert(all.end(), options.runtimeKeys.begin(), options.runtimeKeys.end());
    // No extra platforms are needed: the envelope just written pins each runtime published above.
    VerifyOptions verify{.keys = {clientKey(kLauncherKeyName, all), clientKey(kRuntimeKeyName, all)}, .platforms = {}};
    const auto site = directorySite(options.root);
    return verifySite(*site, verify, log);
}

}  // namespace zundel::publish
