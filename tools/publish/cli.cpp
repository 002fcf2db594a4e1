#include "publish/cli.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <map>
#include <optional>
#include <variant>
#include <string_view>

#include "base/try.h"
#include "formats/base64.h"
#include "platform/text.h"
#include "publish/key_file.h"
#include "publish/progress.h"
#include "publish/publish.h"
#include "publish/release.h"
#include "publish/verify.h"

namespace zundel::publish {

namespace {

constexpr std::string_view kProgram = "zundel-publish";

constexpr std::string_view kOverview =
    "Usage: zundel-publish <command> [options]\n"
    "\n"
    "Makes the distribution that zundel downloads: signed manifests and the files\n"
    "they list, laid out under one root directory that a web server serves as the\n"
    "distribution base URL.\n"
    "\n"
    "Commands:\n"
    "  keygen    make a new Ed25519 signing key file\n"
    "  pubkey    print the public key of a key file\n"
    "  runtime   publish a Java runtime under jvm.v1/{jvm}/{platform}/\n"
    "  launcher  publish the launcher's files and the channel manifest under launcher.v1/\n"
    "  release   publish runtimes, then the launcher pinning them, then verify the site\n"
    "  verify    read a published site as a client would and name every fault\n"
    "\n"
    "'zundel-publish <command> --help' describes a command.\n"
    "Exit status: 0 success, 1 publishing failed or the site has faults, 2 wrong command line.\n";

constexpr std::string_view kKeyOption =
    "  --key [NAME=]FILE        sign with the key in FILE under NAME (repeatable).\n"
    "                           NAME is letters, digits, '.', '_' and '-'; a FILE whose\n"
    "                           name holds '=' can be given as ./FILE.\n";

struct OptionSpec {
    std::string_view name;  // without the leading "--"
    bool takesValue = true;
    bool required = false;
    bool repeatable = false;
};

struct CommandSpec {
    std::string_view name;
    std::string help;
    std::vector<OptionSpec> options;
};

const std::vector<CommandSpec>& commands() {
    static const std::vector<CommandSpec> specs = {
        {"keygen",
         "Usage: zundel-publish keygen --out FILE\n"
         "\n"
         "Makes a fresh Ed25519 key and writes it to FILE as a PEM PKCS#8 private key\n"
         "(the format of 'openssl genpkey -algorithm ed25519'), readable by its owner\n"
         "only. An existing FILE is never overwritten. Prints the public key as 64\n"
         "hexadecimal digits, the form the build settings ZUNDEL_KEY_LAUNCHER and\n"
         "ZUNDEL_KEY_RUNTIME take.\n",
         {{"out", true, true, false}}},
        {"pubkey",
         "Usage: zundel-publish pubkey --key FILE\n"
         "\n"
         "Prints the public key of the key file as 64 hexadecimal digits.\n",
         {{"key", true, true, false}}},
        {"runtime",
         "Usage: zundel-publish runtime --java-home DIR|ARCHIVE --jvm ID --platform WORD --version N\n"
         "                              --out ROOT --key [NAME=]FILE... [--extra-signature FILE]\n"
         "                              [--follow-links] [--leave-out-dangling-links]\n"
         "\n"
         "Publishes the Java runtime in DIR under ROOT/jvm.v1/ID/WORD/: its files by\n"
         "digest under files/, the gzip tree manifest manifest.json.gz, its signatures\n"
         "manifest.sig.json and version.txt. Prints as its last line the base64 SHA-256\n"
         "of the tree manifest, the value that 'launcher --pin WORD=...' takes.\n"
         "Links inside DIR are published as what they point to. Links out of DIR (a\n"
         "distribution's JDK links its configuration into /etc) are refused, all named\n"
         "at once, unless --follow-links is given; so are links to nothing, unless\n"
         "--leave-out-dangling-links is given.\n"
         "\n"
         "  --java-home DIR          the runtime's directory (the one holding bin/)\n"
         "  --java-home ARCHIVE      or a .tar.gz, .tgz or .zip archive as vendors ship\n"
         "                           it: its one top directory is the Java home, the\n"
         "                           executable bits are the archive's. Entries outside\n"
         "                           that directory and links out of it are refused.\n"
         "  --jvm ID                 the runtime identifier the launcher channel names\n"
         "  --platform WORD          windows, linux, ...\n"
         "  --version N              the tree's version number, also written to version.txt\n"
         "  --out ROOT               the distribution's root directory\n" +
             std::string(kKeyOption) +
             "                           Without NAME the key signs under zundel.jvm.v1.\n"
             "  --extra-signature FILE   stored as manifest.json.sig beside the manifest;\n"
             "                           without it an earlier manifest.json.sig is removed\n"
             "  --follow-links           publish what links out of DIR point to (files and\n"
             "                           directories) as if it stood in DIR\n"
             "  --leave-out-dangling-links  leave out links that point to nothing (such as\n"
             "                           lib/src.zip when the sources are not installed),\n"
             "                           naming each on stderr\n",
         {{"java-home", true, true, false},
          {"jvm", true, true, false},
          {"platform", true, true, false},
          {"version", true, true, false},
          {"out", true, true, false},
          {"key", true, true, true},
          {"extra-signature", true, false, false},
          {"follow-links", false, false, false},
          {"leave-out-dangling-links", false, false, false}}},
        {"launcher",
         "Usage: zundel-publish launcher --files DIR --jvm ID --command-lines FILE.json --out ROOT\n"
         "                               --key [NAME=]FILE... [--pin PLATFORM=BASE64]...\n"
         "                               [--no-version-check] [--follow-links]\n"
         "                               [--leave-out-dangling-links]\n"
         "\n"
         "Publishes the files in DIR under ROOT/launcher.v1/files/ and the signed channel\n"
         "manifest as ROOT/launcher.v1/manifest.json, after reading it back as zundel does.\n"
         "Links inside DIR are published as what they point to; links out of DIR are\n"
         "refused unless --follow-links is given, links to nothing unless\n"
         "--leave-out-dangling-links is given. A file whose content changes should get a\n"
         "new name: clients still reading the old manifest cannot check the new content\n"
         "under the old name.\n"
         "\n"
         "  --files DIR              the launcher's files\n"
         "  --jvm ID                 the runtime the launcher needs (jvm.v1/ID/...)\n"
         "  --command-lines FILE     a JSON array, the manifest's \"commandLines\" as it stands:\n"
         "                           objects with \"commandLine\" and optional \"os\", \"arch\",\n"
         "                           \"environment\". Arguments and environment values may\n"
         "                           hold ${NAME} for sep, launcherFiles, commonDir, javaHome\n"
         "                           or javaExecutable; any other name, or a ${ left open,\n"
         "                           is refused\n"
         "  --out ROOT               the distribution's root directory\n" +
             std::string(kKeyOption) +
             "                           Without NAME the key signs under zundel.v1.\n"
             "  --pin PLATFORM=BASE64    the runtime's tree manifest hash for PLATFORM, as\n"
             "                           printed by the runtime command (repeatable)\n"
             "  --no-version-check       an installed runtime that verifies is used without\n"
             "                           asking the server for its version\n"
             "  --follow-links           publish what links out of DIR point to as if it\n"
             "                           stood in DIR\n"
             "  --leave-out-dangling-links  leave out links that point to nothing, naming\n"
             "                           each on stderr\n",
         {{"jvm", true, true, false},
          {"files", true, true, false},
          {"command-lines", true, true, false},
          {"out", true, true, false},
          {"key", true, true, true},
          {"pin", true, false, true},
          {"no-version-check", false, false, false},
          {"follow-links", false, false, false},
          {"leave-out-dangling-links", false, false, false}}},
        {"release",
         "Usage: zundel-publish release --jvm ID --version N --runtime PLATFORM=JAVA_HOME...\n"
         "                              --files DIR --command-lines FILE --out ROOT\n"
         "                              --runtime-key [NAME=]FILE... --launcher-key [NAME=]FILE...\n"
         "                              [--follow-links] [--leave-out-dangling-links]\n"
         "\n"
         "One publication in the order clients are never caught out by: each runtime\n"
         "(as 'runtime' publishes it), then the launcher channel pinning them (as\n"
         "'launcher' does), its envelope the last file written; then the whole site is\n"
         "read back as clients read it, with the public keys of the signing keys (as\n"
         "'verify' does), and every fault is named.\n"
         "\n"
         "  --jvm ID                 the runtime identifier, for every runtime and the launcher\n"
         "  --version N              the runtimes' tree version\n"
         "  --runtime PLATFORM=JAVA_HOME\n"
         "                           a runtime for PLATFORM from a Java home or a Java home\n"
         "                           archive (.tar.gz, .tgz, .zip); repeatable, one per platform\n"
         "  --files DIR              the launcher's files\n"
         "  --command-lines FILE     the JSON array of command lines\n"
         "  --out ROOT               the distribution's root directory\n"
         "  --runtime-key [NAME=]FILE  sign the runtimes (default name zundel.jvm.v1; repeatable)\n"
         "  --launcher-key [NAME=]FILE sign the launcher channel (default name zundel.v1; repeatable)\n"
         "  --follow-links           publish what links out of the inputs point to\n"
         "  --leave-out-dangling-links  leave out links to nothing, naming each\n"
         "Exit status: 0 published and no fault found, 1 publishing failed or faults\n"
         "found, 2 wrong command line.\n",
         {{"jvm", true, true, false},
          {"version", true, true, false},
          {"runtime", true, true, true},
          {"files", true, true, false},
          {"command-lines", true, true, false},
          {"out", true, true, false},
          {"runtime-key", true, true, true},
          {"launcher-key", true, true, true},
          {"follow-links", false, false, false},
          {"leave-out-dangling-links", false, false, false}}},
        {"verify",
         "Usage: zundel-publish verify --site DIR [--url URL] --key-launcher HEX --key-runtime HEX\n"
         "                             [--platform WORD]... [--roots PEM]\n"
         "\n"
         "Reads a published site as a client reads it, with the program's own readers:\n"
         "the launcher channel's envelope, every launcher file by path, and for the\n"
         "runtime of every platform the channel manifest pins (and every --platform)\n"
         "manifest.json.gz, manifest.sig.json, the pin, version.txt and every object by\n"
         "digest; and that every ${NAME} of the command lines names a variable the\n"
         "program fills and is closed. Prints one line per fault, naming the file and\n"
         "what is wrong, then a summary. Run it before a site is made public, and\n"
         "through the address clients use once it is (a cache serving old files shows\n"
         "up as faults).\n"
         "Needs no private key: the public keys are the ones the program is built with.\n"
         "\n"
         "  --site DIR               the site's root directory (holding launcher.v1/)\n"
         "  --url URL                the site's base URL, read over HTTPS with the program's\n"
         "                           own client and limits (with --site, both are checked)\n"
         "  --key-launcher HEX       the public key zundel.v1, 64 hexadecimal digits (the\n"
         "                           build setting ZUNDEL_KEY_LAUNCHER)\n"
         "  --key-runtime HEX        the public key zundel.jvm.v1 (ZUNDEL_KEY_RUNTIME)\n"
         "                           At least one of the two; every document may be\n"
         "                           signed under either, as clients accept.\n"
         "  --platform WORD          check this platform's runtime too (repeatable)\n"
         "  --roots PEM              trusted root certificates for --url; without it the\n"
         "                           roots built into this tool\n"
         "Exit status: 0 no fault found, 1 faults found, 2 wrong command line.\n",
         {{"site", true, false, false},
          {"url", true, false, false},
          {"key-launcher", true, false, false},
          {"key-runtime", true, false, false},
          {"platform", true, false, true},
          {"roots", true, false, false}}},
    };
    return specs;
}

// A wrong command line; the message goes out with a pointer to the help.
struct UsageError {
    std::string message;
};

using Parsed = std::map<std::string, std::vector<std::string>, std::less<>>;

std::variant<Parsed, UsageError, bool> parseOptions(const CommandSpec& command,
                                                    const std::vector<std::string>& arguments) {
    Parsed parsed;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") return true;
        if (!argument.starts_with("--")) return UsageError{"unexpected argument " + argument};
        std::string name = argument.substr(2);
        std::optional<std::string> value;
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const auto spec = std::find_if(command.options.begin(), command.options.end(),
                                       [&](const OptionSpec& option) { return option.name == name; });
        if (spec == command.options.end()) return UsageError{"unknown option --" + name};
        if (spec->takesValue && !value) {
            if (i + 1 == arguments.size()) return UsageError{"--" + name + " needs a value"};
            value = arguments[++i];
        }
        if (!spec->takesValue && value) return UsageError{"--" + name + " takes no value"};
        auto& values = parsed[name];
        if (!values.empty() && !spec->repeatable) return UsageError{"--" + name + " is given more than once"};
        values.push_back(value.value_or(""));
    }
    for (const OptionSpec& option : command.options) {
        if (option.required && !parsed.contains(option.name)) {
            return UsageError{"--" + std::string(option.name) + " is missing"};
        }
    }
    return parsed;
}

std::string single(const Parsed& parsed, std::string_view name) {
    const auto found = parsed.find(name);
    return found == parsed.end() ? std::string() : found->second.front();
}

bool isKeyName(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

struct KeyArgument {
    std::string name;
    std::string file;
};

std::variant<std::vector<KeyArgument>, UsageError> keyArguments(const Parsed& parsed, std::string_view defaultName,
                                                                std::string_view option = "key") {
    const std::string flag = "--" + std::string(option);
    std::vector<KeyArgument> keys;
    bool knownName = false;
    for (const std::string& value : parsed.find(option)->second) {
        KeyArgument key{std::string(defaultName), value};
        const std::size_t equals = value.find('=');
        if (equals != std::string::npos && isKeyName(value.substr(0, equals))) {
            key = {value.substr(0, equals), value.substr(equals + 1)};
        } else if (equals == 0) {
            return UsageError{flag + " " + value + " gives no key name before the ="};
        }
        if (key.file.empty()) return UsageError{flag + " " + value + " gives no file"};
        for (const KeyArgument& other : keys) {
            if (other.name == key.name) return UsageError{"two keys sign under the name " + key.name};
        }
        knownName = knownName || key.name == kLauncherKeyName || key.name == kRuntimeKeyName;
        keys.push_back(std::move(key));
    }
    if (!knownName) {
        return UsageError{"no key signs under " + std::string(kLauncherKeyName) + " or " +
                          std::string(kRuntimeKeyName) + ", the names zundel looks up"};
    }
    return keys;
}

Result<std::vector<SigningKey>> loadKeys(const std::vector<KeyArgument>& arguments) {
    std::vector<SigningKey> keys;
    for (const KeyArgument& argument : arguments) {
        keys.push_back(ZUNDEL_TRY(readKeyFile(platform::pathFromUtf8(argument.file), argument.name)));
    }
    return keys;
}

// A small file whole, such as a certificate bundle.
Result<std::string> readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("reading " + platform::pathText(path) + ": the file cannot be opened");
    std::ostringstream content;
    content << in.rdbuf();
    if (!in && !in.eof()) return fail("reading " + platform::pathText(path) + ": the file cannot be read");
    return content.str();
}

class Runner {
public:
    Runner(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    int run(const std::vector<std::string>& arguments) {
        if (arguments.empty()) {
            err_ << kOverview;
            return kExitUsage;
        }
        const std::string& name = arguments.front();
        if (name == "--help" || name == "-h" || name == "help") {
            out_ << kOverview;
            return kExitSuccess;
        }
        const auto command = std::find_if(commands().begin(), commands().end(),
                                          [&](const CommandSpec& spec) { return spec.name == name; });
        if (command == commands().end()) {
            err_ << kProgram << ": unknown command " << name << "\nTry 'zundel-publish --help'.\n";
            return kExitUsage;
        }
        command_ = &*command;
        auto parsed = parseOptions(*command, arguments);
        if (std::holds_alternative<bool>(parsed)) {
            out_ << command->help;
            return kExitSuccess;
        }
        if (auto* usage = std::get_if<UsageError>(&parsed)) return usageError(usage->message);
        const Parsed& options = std::get<Parsed>(parsed);
        if (name == "keygen") return keygen(options);
        if (name == "pubkey") return pubkey(options);
        if (name == "runtime") return runtime(options);
        if (name == "verify") return verify(options);
        if (name == "release") return release(options);
        return launcher(options);
    }

private:
    int usageError(const std::string& message) {
        err_ << kProgram << ": " << message << "\nTry 'zundel-publish " << command_->name << " --help'.\n";
        return kExitUsage;
    }

    int failed(const Error& error) {
        err_ << kProgram << ": " << error.logText() << "\n";
        return kExitFailed;
    }

    int keygen(const Parsed& options) {
        auto key = generateSigningKey(std::string(kLauncherKeyName));
        if (!key) return failed(key.error());
        auto written = writeKeyFile(platform::pathFromUtf8(single(options, "out")), key->seed);
        key->seed.fill(0);
        if (!written) return failed(written.error());
        out_ << publicKeyHex(key->publicKey) << "\n";
        return kExitSuccess;
    }

    int pubkey(const Parsed& options) {
        auto key = readKeyFile(platform::pathFromUtf8(single(options, "key")), std::string(kLauncherKeyName));
        if (!key) return failed(key.error());
        out_ << publicKeyHex(key->publicKey) << "\n";
        return kExitSuccess;
    }

    int runtime(const Parsed& options) {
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
        const std::string version = single(options, "version");
        const char* end = version.data() + version.size();
        const auto [stop, problem] = std::from_chars(version.data(), end, runtime.version);
        if (version.empty() || problem != std::errc() || stop != end) {
            return usageError("--version takes a whole number, not " + version);
        }
        if (auto checked = checkRuntimeVersion(runtime.version); !checked) return usageError(checked.error().logText());
        if (auto checked = checkJvmIdentifier(runtime.jvm); !checked) return usageError(checked.error().logText());
        if (auto checked = checkPlatformWord(runtime.platform); !checked) return usageError(checked.error().logText());
        auto keyArgs = keyArguments(options, kRuntimeKeyName);
        if (auto* usage = std::get_if<UsageError>(&keyArgs)) return usageError(usage->message);

        auto keys = loadKeys(std::get<std::vector<KeyArgument>>(keyArgs));
        if (!keys) return failed(keys.error());
        runtime.keys = std::move(*keys);
        auto digest = publishRuntime(runtime, &err_);
        if (!digest) return failed(digest.error());
        out_ << encodeBase64(std::string_view(reinterpret_cast<const char*>(digest->bytes().data()),
                                              digest->bytes().size()))
             << "\n";
        return kExitSuccess;
    }

    int launcher(const Parsed& options) {
        LauncherOptions launcher;
        launcher.files = platform::pathFromUtf8(single(options, "files"));
        launcher.jvm = single(options, "jvm");
        launcher.commandLines = platform::pathFromUtf8(single(options, "command-lines"));
        launcher.root = platform::pathFromUtf8(single(options, "out"));
        launcher.noVersionCheck = options.contains("no-version-check");
        launcher.followLinks = options.contains("follow-links");
        launcher.leaveOutDanglingLinks = options.contains("leave-out-dangling-links");
        if (auto checked = checkJvmIdentifier(launcher.jvm); !checked) return usageError(checked.error().logText());
        if (const auto pins = options.find("pin"); pins != options.end()) {
            for (const std::string& pin : pins->second) {
                const std::size_t equals = pin.find('=');
                if (equals == std::string::npos) return usageError("--pin takes PLATFORM=BASE64, not " + pin);
                const std::string platform = pin.substr(0, equals);
                if (auto checked = checkPlatformWord(platform); !checked) return usageError(checked.error().logText());
                auto bytes = decodeBase64(std::string_view(pin).substr(equals + 1));
                std::optional<Sha256Digest> digest;
                if (bytes) digest = Sha256Digest::fromBytes(*bytes);
                if (!digest) {
                    return usageError("--pin " + pin + ": the hash is not the base64 of 32 bytes" +
                                      (bytes ? "" : " (" + bytes.error().logText() + ")"));
                }
                if (!launcher.pins.emplace(platform, *digest).second) {
                    return usageError("--pin gives " + platform + " more than once");
                }
            }
        }
        auto keyArgs = keyArguments(options, kLauncherKeyName);
        if (auto* usage = std::get_if<UsageError>(&keyArgs)) return usageError(usage->message);

        auto keys = loadKeys(std::get<std::vector<KeyArgument>>(keyArgs));
        if (!keys) return failed(keys.error());
        launcher.keys = std::move(*keys);
        if (auto published = publishLauncher(launcher, &err_); !published) return failed(published.error());
        return kExitSuccess;
    }

    int release(const Parsed& options) {
        ReleaseOptions release;
        release.jvm = single(options, "jvm");
        release.files = platform::pathFromUtf8(single(options, "files"));
        release.commandLines = platform::pathFromUtf8(single(options, "command-lines"));
        release.root = platform::pathFromUtf8(single(options, "out"));
        release.followLinks = options.contains("follow-links");
        release.leaveOutDanglingLinks = options.contains("leave-out-dangling-links");
        const std::string version = single(options, "version");
        const char* end = version.data() + version.size();
        const auto [stop, problem] = std::from_chars(version.data(), end, release.runtimeVersion);
        if (version.empty() || problem != std::errc() || stop != end) {
            return usageError("--version takes a whole number, not " + version);
        }
        if (auto checked = checkRuntimeVersion(release.runtimeVersion); !checked) {
            return usageError(checked.error().logText());
        }
        if (auto checked = checkJvmIdentifier(release.jvm); !checked) return usageError(checked.error().logText());
        for (const std::string& runtime : options.find("runtime")->second) {
            const std::size_t equals = runtime.find('=');
            if (equals == std::string::npos || equals + 1 == runtime.size()) {
                return usageError("--runtime takes PLATFORM=JAVA_HOME, not " + runtime);
            }
            const std::string platform = runtime.substr(0, equals);
            if (auto checked = checkPlatformWord(platform); !checked) return usageError(checked.error().logText());
            for (const ReleaseRuntime& other : release.runtimes) {
                if (other.platform == platform) return usageError("--runtime gives " + platform + " more than once");
            }
            release.runtimes.push_back({platform, platform::pathFromUtf8(runtime.substr(equals + 1))});
        }
        auto runtimeKeys = keyArguments(options, kRuntimeKeyName, "runtime-key");
        if (auto* usage = std::get_if<UsageError>(&runtimeKeys)) return usageError(usage->message);
        auto launcherKeys = keyArguments(options, kLauncherKeyName, "launcher-key");
        if (auto* usage = std::get_if<UsageError>(&launcherKeys)) return usageError(usage->message);
        auto runtimeLoaded = loadKeys(std::get<std::vector<KeyArgument>>(runtimeKeys));
        if (!runtimeLoaded) return failed(runtimeLoaded.error());
        auto launcherLoaded = loadKeys(std::get<std::vector<KeyArgument>>(launcherKeys));
        if (!launcherLoaded) return failed(launcherLoaded.error());
        release.runtimeKeys = std::move(*runtimeLoaded);
        release.launcherKeys = std::move(*launcherLoaded);

        auto report = publishRelease(release, &err_);
        if (!report) return failed(report.error());
        return reported(single(options, "out"), *report) ? kExitSuccess : kExitFailed;
    }

    // Writes the report's faults, one a line, and its summary; true when it
    // holds no fault.
    bool reported(const std::string& site, const SiteReport& report) {
        for (const SiteFault& fault : report.faults) out_ << faultLine(fault) << "\n";
        const std::string checked = std::to_string(report.launcherFiles) + " launcher files, " +
                                    std::to_string(report.runtimes) + " runtimes, " +
                                    std::to_string(report.objects) + " objects (" + megabytes(report.bytes) +
                                    ") checked";
        if (report.faults.empty()) {
            out_ << site << ": no faults; " << checked << "\n";
            return true;
        }
        out_ << site << ": " << report.faults.size() << (report.faults.size() == 1 ? " fault" : " faults") << "; "
             << checked << "\n";
        return false;
    }

    int verify(const Parsed& options) {
        if (!options.contains("site") && !options.contains("url")) return usageError("give --site, --url or both");
        VerifyOptions verify;
        for (const auto& [option, keyName] :
             {std::pair{"key-launcher", kLauncherKeyName}, std::pair{"key-runtime", kRuntimeKeyName}}) {
            TrustedKey key{std::string(keyName), std::nullopt};
            if (options.contains(option)) {
                const std::string hex = single(options, option);
                key.publicKey = parsePublicKeyHex(hex);
                if (!key.publicKey) {
                    return usageError("--" + std::string(option) + " takes 64 hexadecimal digits, not " + hex);
                }
                if (!ed25519KeyUsable(*key.publicKey)) {
                    return usageError("--" + std::string(option) + " " + hex + " is not a usable Ed25519 public key");
                }
            }
            verify.keys.push_back(std::move(key));
        }
        if (!verify.keys[0].publicKey && !verify.keys[1].publicKey) {
            return usageError("give the public keys clients hold: --key-launcher, --key-runtime or both");
        }
        if (const auto platforms = options.find("platform"); platforms != options.end()) {
            for (const std::string& platform : platforms->second) {
                if (auto checked = checkPlatformWord(platform); !checked) return usageError(checked.error().logText());
                verify.platforms.push_back(platform);
            }
        }
        std::vector<std::unique_ptr<SiteReader>> sites;
        if (options.contains("site")) sites.push_back(directorySite(platform::pathFromUtf8(single(options, "site"))));
        if (options.contains("url")) {
            std::string url = single(options, "url");
            if (!url.starts_with("https://")) return usageError("--url takes an https:// URL, not " + url);
            if (!url.ends_with("/")) url += "/";
            std::string roots;
            if (options.contains("roots")) {
                auto read = readTextFile(platform::pathFromUtf8(single(options, "roots")));
                if (!read) return failed(read.error());
                roots = std::move(*read);
            }
            sites.push_back(urlSite(url, std::move(roots)));
        }
        bool sound = true;
        for (const auto& site : sites) {
            sound = reported(site->name(), verifySite(*site, verify, &err_)) && sound;
        }
        return sound ? kExitSuccess : kExitFailed;
    }

    std::ostream& out_;
    std::ostream& err_;
    const CommandSpec* command_ = nullptr;
};

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return Runner(out, err).run(arguments);
}

}  // namespace zundel::publish
