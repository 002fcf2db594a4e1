/*
 * Turns parsed options into the option structs of the publishing and verifying code, and its
 * answers into exit statuses. The runtime, launcher and release commands finish checking their
 * option values before they load a key or publish. A fault in an option value goes through
 * usageError and gives kExitUsage, while work that fails goes through failed and gives
 * kExitFailed. Key options take two steps, keyArguments for the text and loadKeys for the files.
 * Release and verify share reported, which prints a site's faults and decides the final status.
 */
#include "publish/commands.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/try.h"
#include "base/whole_file.h"
#include "formats/base64.h"
#include "platform/text.h"
#include "publish/cli.h"
#include "publish/key_file.h"
#include "publish/progress.h"
#include "publish/publish.h"
#include "publish/release.h"
#include "publish/verify.h"

namespace zundel::publish {

// Hands back the status it stands for, so that a command can print and end in one statement,
// return io.usageError(...).
int CommandIo::usageError(const std::string& message) const {
    err << kProgramName << ": " << message << "\nTry 'zundel-publish " << command << " --help'.\n";
    return kExitUsage;
}

// Gives no pointer to the help, unlike usageError: the options were accepted, and it was the work
// itself that failed.
int CommandIo::failed(const Error& error) const {
    err << kProgramName << ": " << error.logText() << "\n";
    return kExitFailed;
}

namespace {

// Decides whether the text before an = can be a key name. A slash is not in the set, which is what
// lets keyArguments tell a path holding an = from a NAME=FILE pair. The ranges are spelled out, so
// the locale plays no part.
bool isKeyName(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// A key option split into its two parts, with nothing read from disk yet. `file` is not empty once
// keyArguments has returned it.
struct KeyArgument {
    std::string name;
    std::string file;
};

// The values of a key option, [NAME=]FILE, NAME being `defaultName` when not
// given.
std::variant<std::vector<KeyArgument>, UsageError> keyArguments(const ParsedOptions& parsed,
                                                                std::string_view defaultName,
                                                                std::string_view option = "key") {
    const std::string flag = "--" + std::string(option);
    std::vector<KeyArgument> keys;
    bool knownName = false;
    // The option has to be present in `parsed`, since the result of find is used without a test; a
    // caller may name only an option that is sure to be there.
    for (const std::string& value : parsed.find(option)->second) {
        KeyArgument key{std::string(defaultName), value};
        const std::size_t equals = value.find('=');
        // Splits at the first =, and only when a key name stands before it: a=k.pem gives the name
        // a and the file k.pem, while keys/a=b.pem stays whole and gets the default name. A file
        // that is itself called a=b.pem can be given as ./a=b.pem or with a name in front.
        if (equals != std::string::npos && isKeyName(value.substr(0, equals))) {
            key = {value.substr(0, equals), value.substr(equals + 1)};
        } else if (equals == 0) {
            return UsageError{flag + " " + value + " gives no key name before the ="};
        }
        // Covers an empty value as well as NAME= with nothing after it.
        if (key.file.empty()) return UsageError{flag + " " + value + " gives no file"};
        // Default names count too, so two values without a name clash with each other.
        for (const KeyArgument& other : keys) {
            if (other.name == key.name) return UsageError{"two keys sign under the name " + key.name};
        }
        knownName = knownName || key.name == kLauncherKeyName || key.name == kRuntimeKeyName;
        keys.push_back(std::move(key));
    }
    // One key under either of the two names is enough, whichever command asks, and keys under
    // further names may stand beside it. A lone a=k.pem ends here.
    if (!knownName) {
        return UsageError{"no key signs under " + std::string(kLauncherKeyName) + " or " +
                          std::string(kRuntimeKeyName) + ", the names zundel looks up"};
    }
    return keys;
}

// Reads the files in the order given and stops at the first that fails, so the caller gets the
// whole list or an error, not a part of the list.
[[nodiscard]] Result<std::vector<SigningKey>> loadKeys(const std::vector<KeyArgument>& arguments) {
    std::vector<SigningKey> keys;
    for (const KeyArgument& argument : arguments) {
        keys.push_back(ZUNDEL_TRY(readKeyFile(platform::pathFromUtf8(argument.file), argument.name)));
    }
    return keys;
}

// --version: a whole number the program compares exactly. The error is the
// usage message.
[[nodiscard]] Result<std::int64_t> versionOption(const ParsedOptions& options) {
    const std::string version = single(options, "version");
    std::int64_t value = 0;
    const char* end = version.data() + version.size();
    const auto [stop, problem] = std::from_chars(version.data(), end, value);
    // from_chars stops quietly at the first character that is no digit, so 12x reads as 12 and
    // only the comparison with `end` refuses it. A number beyond 64 bits is refused through
    // `problem`, and a leading space or plus sign is not accepted either.
    if (version.empty() || problem != std::errc() || stop != end) {
        return fail("--version takes a whole number, not " + version);
    }
    // A minus sign does parse, as the type is signed, so what else a version must satisfy is left
    // to this check. Callers report its error as a usage error, like the one above.
    ZUNDEL_TRY(checkRuntimeVersion(value));
    return value;
}

// Writes the report's faults, one a line, and its summary; true when it holds
// no fault.
bool reported(std::ostream& out, const std::string& site, const SiteReport& report) {
    // Faults go to `out` and not to the error stream, because they are the result of the check.
    // The summary comes last and is written in both cases.
    for (const SiteFault& fault : report.faults) out << faultLine(fault) << "\n";
    const std::string checked = std::to_string(report.launcherFiles) + " launcher files, " +
                                std::to_string(report.runtimes) + " runtimes, " + std::to_string(report.objects) +
                                " objects (" + megabytes(report.bytes) + ") checked";
    if (report.faults.empty()) {
        out << site << ": no faults; " << checked << "\n";
        return true;
    }
    out << site << ": " << report.faults.size() << (report.faults.size() == 1 ? " fault" : " faults") << "; "
        << checked << "\n";
    return false;
}

}  // namespace

int runKeygen(const CommandIo& io, const ParsedOptions& options) {
    // The name only completes the SigningKey: writeKeyFile gets the seed without it, and
    // readKeyFile is told a name on each load. One key file can therefore sign under different
    // names.
    auto key = generateSigningKey(std::string(kLauncherKeyName));
    if (!key) return io.failed(key.error());
    auto written = writeKeyFile(platform::pathFromUtf8(single(options, "out")), key->seed);
    // Done before `written` is looked at, so that the return after a failed write passes through
    // this step too. The public key printed below is a field of its own and keeps its value.
    key->seed.fill(0);
    if (!written) return io.failed(written.error());
    io.out << publicKeyHex(key->publicKey) << "\n";
    return kExitSuccess;
}

int runPubkey(const CommandIo& io, const ParsedOptions& options) {
    // readKeyFile wants a name, but it has no part in the output: only the public key is printed.
    auto key = readKeyFile(platform::pathFromUtf8(single(options, "key")), std::string(kLauncherKeyName));
    if (!key) return io.failed(key.error());
    io.out << publicKeyHex(key->publicKey) << "\n";
    return kExitSuccess;
}

int runRuntime(const CommandIo& io, const ParsedOptions& options) {
    RuntimeOptions runtime;
    runtime.javaHome = platform::pathFromUtf8(single(options, "java-home"));
    runtime.jvm = single(options, "jvm");
    runtime.platform = single(options, "platform");
    runtime.root = platform::pathFromUtf8(single(options, "out"));
    runtime.followLinks = options.contains("follow-links");
    runtime.leaveOutDanglingLinks = options.contains("leave-out-dangling-links");
    if (options.contains("extra-signature")) {
        runtime.extraSignature = platform::pathFromUtf8(single(options, "extra-signature"));
    }
    auto version = versionOption(options);
    if (!version) return io.usageError(version.error().logText());
    runtime.version = *version;
    if (auto checked = checkJvmIdentifier(runtime.jvm); !checked) return io.usageError(checked.error().logText());
    if (auto checked = checkPlatformWord(runtime.platform); !checked) return io.usageError(checked.error().logText());
    auto keyArgs = keyArguments(options, kRuntimeKeyName);
    // get_if gives null when the variant holds the keys. The std::get below relies on this return,
    // as it would throw on a UsageError.
    if (auto* usage = std::get_if<UsageError>(&keyArgs)) return io.usageError(usage->message);

    auto keys = loadKeys(std::get<std::vector<KeyArgument>>(keyArgs));
    if (!keys) return io.failed(keys.error());
    runtime.keys = std::move(*keys);
    // Progress goes to io.err, which leaves the digest as the only text on io.out, where a script
    // can capture it.
    auto digest = publishRuntime(runtime, &io.err);
    if (!digest) return io.failed(digest.error());
    // The encoder takes text, so the raw bytes are viewed as characters. The --pin option of
    // runLauncher takes its hash in base64 as well.
    io.out << encodeBase64(std::string_view(reinterpret_cast<const char*>(digest->bytes().data()),
                                            digest->bytes().size()))
           << "\n";
    return kExitSuccess;
}

int runLauncher(const CommandIo& io, const ParsedOptions& options) {
    LauncherOptions launcher;
    launcher.files = platform::pathFromUtf8(single(options, "files"));
    launcher.jvm = single(options, "jvm");
    launcher.commandLines = platform::pathFromUtf8(single(options, "command-lines"));
    launcher.root = platform::pathFromUtf8(single(options, "out"));
    launcher.noVersionCheck = options.contains("no-version-check");
    launcher.followLinks = options.contains("follow-links");
    launcher.leaveOutDanglingLinks = options.contains("leave-out-dangling-links");
    if (auto checked = checkJvmIdentifier(launcher.jvm); !checked) return io.usageError(checked.error().logText());
    if (const auto pins = options.find("pin"); pins != options.end()) {
        for (const std::string& pin : pins->second) {
            // The first = is the one that separates, because base64 may end in = as padding:
            // p=AAA= gives the platform p and the text AAA=.
            const std::size_t equals = pin.find('=');
            if (equals == std::string::npos) return io.usageError("--pin takes PLATFORM=BASE64, not " + pin);
            const std::string platform = pin.substr(0, equals);
            if (auto checked = checkPlatformWord(platform); !checked) return io.usageError(checked.error().logText());
            auto bytes = decodeBase64(std::string_view(pin).substr(equals + 1));
            std::optional<Sha256Digest> digest;
            // `digest` stays empty both when the text is not base64 and when it decodes to the
            // wrong number of bytes. One message serves both, and the decoder's reason is added
            // only in the first case.
            if (bytes) digest = Sha256Digest::fromBytes(*bytes);
            if (!digest) {
                return io.usageError("--pin " + pin + ": the hash is not the base64 of 32 bytes" +
                                     (bytes ? "" : " (" + bytes.error().logText() + ")"));
            }
            // emplace keeps the entry already there and returns false, so a repeated platform is
            // refused even when both hashes agree.
            if (!launcher.pins.emplace(platform, *digest).second) {
                return io.usageError("--pin gives " + platform + " more than once");
            }
        }
    }
    auto keyArgs = keyArguments(options, kLauncherKeyName);
    if (auto* usage = std::get_if<UsageError>(&keyArgs)) return io.usageError(usage->message);

    auto keys = loadKeys(std::get<std::vector<KeyArgument>>(keyArgs));
    if (!keys) return io.failed(keys.error());
    launcher.keys = std::move(*keys);
    if (auto published = publishLauncher(launcher, &io.err); !published) return io.failed(published.error());
    return kExitSuccess;
}

int runRelease(const CommandIo& io, const ParsedOptions& options) {
    ReleaseOptions release;
    release.jvm = single(options, "jvm");
    release.files = platform::pathFromUtf8(single(options, "files"));
    release.commandLines = platform::pathFromUtf8(single(options, "command-lines"));
    release.root = platform::pathFromUtf8(single(options, "out"));
    release.followLinks = options.contains("follow-links");
    release.leaveOutDanglingLinks = options.contains("leave-out-dangling-links");
    auto version = versionOption(options);
    if (!version) return io.usageError(version.error().logText());
    release.runtimeVersion = *version;
    if (auto checked = checkJvmIdentifier(release.jvm); !checked) return io.usageError(checked.error().logText());
    for (const std::string& runtime : options.find("runtime")->second) {
        const std::size_t equals = runtime.find('=');
        // Refuses a value without an = and one with no directory after it. An empty platform, as
        // in =/jdk, gets past this line and goes to checkPlatformWord.
        if (equals == std::string::npos || equals + 1 == runtime.size()) {
            return io.usageError("--runtime takes PLATFORM=JAVA_HOME, not " + runtime);
        }
        const std::string platform = runtime.substr(0, equals);
        if (auto checked = checkPlatformWord(platform); !checked) return io.usageError(checked.error().logText());
        for (const ReleaseRuntime& other : release.runtimes) {
            if (other.platform == platform) return io.usageError("--runtime gives " + platform + " more than once");
        }
        release.runtimes.push_back({platform, platform::pathFromUtf8(runtime.substr(equals + 1))});
    }
    // Repeated names are looked for within one option, so the same name may stand in both. Both
    // options are parsed before either is loaded, so a usage fault in --launcher-key shows before
    // any key file is opened.
    auto runtimeKeys = keyArguments(options, kRuntimeKeyName, "runtime-key");
    if (auto* usage = std::get_if<UsageError>(&runtimeKeys)) return io.usageError(usage->message);
    auto launcherKeys = keyArguments(options, kLauncherKeyName, "launcher-key");
    if (auto* usage = std::get_if<UsageError>(&launcherKeys)) return io.usageError(usage->message);
    auto runtimeLoaded = loadKeys(std::get<std::vector<KeyArgument>>(runtimeKeys));
    if (!runtimeLoaded) return io.failed(runtimeLoaded.error());
    auto launcherLoaded = loadKeys(std::get<std::vector<KeyArgument>>(launcherKeys));
    if (!launcherLoaded) return io.failed(launcherLoaded.error());
    release.runtimeKeys = std::move(*runtimeLoaded);
    release.launcherKeys = std::move(*launcherLoaded);

    auto report = publishRelease(release, &io.err);
    if (!report) return io.failed(report.error());
    // A release that was published but whose report holds faults ends with kExitFailed as well;
    // the faults on io.out tell it from a failure to publish.
    return reported(io.out, single(options, "out"), *report) ? kExitSuccess : kExitFailed;
}

int runVerify(const CommandIo& io, const ParsedOptions& options) {
    if (!options.contains("site") && !options.contains("url")) return io.usageError("give --site, --url or both");
    VerifyOptions verify;
    // Adds an entry for each of the two names, launcher first, whether its option was given or
    // not; an option left out gives an entry without a public key. The test after the loop counts
    // on both the number and the order.
    for (const auto& [option, keyName] :
         {std::pair{"key-launcher", kLauncherKeyName}, std::pair{"key-runtime", kRuntimeKeyName}}) {
        TrustedKey key{std::string(keyName), std::nullopt};
        if (options.contains(option)) {
            const std::string hex = single(options, option);
            key.publicKey = parsePublicKeyHex(hex);
            if (!key.publicKey) {
                return io.usageError("--" + std::string(option) + " takes 64 hexadecimal digits, not " + hex);
            }
            // Text of the right form can still be no usable key, so this is a separate test with a
            // message of its own.
            if (!ed25519KeyUsable(*key.publicKey)) {
                return io.usageError("--" + std::string(option) + " " + hex + " is not a usable Ed25519 public key");
            }
        }
        verify.keys.push_back(std::move(key));
    }
    if (!verify.keys[0].publicKey && !verify.keys[1].publicKey) {
        return io.usageError("give the public keys clients hold: --key-launcher, --key-runtime or both");
    }
    if (const auto platforms = options.find("platform"); platforms != options.end()) {
        for (const std::string& platform : platforms->second) {
            if (auto checked = checkPlatformWord(platform); !checked) return io.usageError(checked.error().logText());
            verify.platforms.push_back(platform);
        }
    }
    // The directory goes in before the URL, and the reports come out in that order when both are
    // given.
    std::vector<std::unique_ptr<SiteReader>> sites;
    if (options.contains("site")) sites.push_back(directorySite(platform::pathFromUtf8(single(options, "site"))));
    if (options.contains("url")) {
        std::string url = single(options, "url");
        if (!url.starts_with("https://")) return io.usageError("--url takes an https:// URL, not " + url);
        // Gives urlSite a base that ends in a slash, whether or not the user typed one.
        if (!url.ends_with("/")) url += "/";
        std::string roots;
        if (options.contains("roots")) {
            const auto path = platform::pathFromUtf8(single(options, "roots"));
            // A roots file that cannot be read ends the command before any site is verified, even
            // when --site was given as well.
            auto read = withContext(readWholeFile(path), "reading " + platform::pathText(path));
            if (!read) return io.failed(read.error());
            roots = std::move(*read);
        }
        sites.push_back(urlSite(url, std::move(roots)));
    }
    bool sound = true;
    for (const auto& site : sites) {
        // `reported` stands left of the && so that it runs for each site. The other way round, a
        // fault in the first site would keep the second from being verified.
        sound = reported(io.out, site->name(), verifySite(*site, verify, &io.err)) && sound;
    }
    return sound ? kExitSuccess : kExitFailed;
}

}  // namespace zundel::publish
