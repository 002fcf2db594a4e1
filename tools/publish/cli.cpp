/*
 * Turns a command line into one call of a command's handler and hands back the exit status. A
 * single table drives it all: the overview is generated from it, the dispatcher looks the command
 * up in it, and the option parser gets its rules from the entry found. Control runs from the first
 * argument to the entry, then through parsing, and reaches the handler only if parsing gave
 * neither a help request nor an error. Text that was asked for goes to the output stream, and
 * complaints about the command line go to the error stream.
 */
#include "publish/cli.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <variant>

#include "publish/commands.h"
#include "publish/option_parser.h"

namespace zundel::publish {

namespace {

// The overview around the table's list of commands.
constexpr std::string_view kOverviewHead =
    "Usage: zundel-publish <command> [options]\n"
    "\n"
    "Makes the distribution that zundel downloads: signed manifests and the files\n"
    "they list, laid out under one root directory that a web server serves as the\n"
    "distribution base URL.\n"
    "\n"
    "Commands:\n";
// Opens with an empty line to set it apart from the last command's line. The exit numbers are
// plain text here, and the help of release and verify spells them out again, so a change to the
// kExit constants has to be carried into all three places.
constexpr std::string_view kOverviewTail =
    "\n"
    "'zundel-publish <command> --help' describes a command.\n"
    "Exit status: 0 success, 1 publishing failed or the site has faults, 2 wrong command line.\n";

// Shared by the help of runtime and launcher. It ends in a line feed and leaves out the default
// name, because that differs: each of the two adds its own "Without NAME" line directly after it,
// zundel.jvm.v1 for runtime and zundel.v1 for launcher. The release command words its two key
// options itself, so a change to the NAME rules must be made there too.
constexpr std::string_view kKeyOption =
    "  --key [NAME=]FILE        sign with the key in FILE under NAME (repeatable).\n"
    "                           NAME is letters, digits, '.', '_' and '-'; a FILE whose\n"
    "                           name holds '=' can be given as ./FILE.\n";

// One command: the dispatcher finds it by name, the overview lists it with its
// summary, --help prints its help, and its handler runs with its options.
struct Command {
    // Matched exactly against the first argument, and also padded to a column in the overview,
    // which limits it to ten characters. It must not be "help", since that word is answered before
    // the table is searched.
    std::string_view name;
    // One line without a line feed of its own; the overview adds it.
    std::string_view summary;
    // A string that owns its text, unlike the two views above: the help of runtime and launcher is
    // joined from pieces at run time, and a view of that temporary would dangle once the table is
    // built. It is printed exactly as it stands, so it has to end with its own line feed.
    std::string help;
    // Read beside the help texts, the three flags after an option's name say whether it takes a
    // value, whether it must be given and whether it may be repeated. For example, launcher's
    // {"pin", true, false, true} takes PLATFORM=BASE64, may be missing and may come several times,
    // while {"follow-links", false, false, false} is a bare switch. The names stand without their
    // leading dashes.
    std::vector<OptionRule> options;
    // A plain function pointer, so a handler carries no state of its own from the table: what it
    // needs comes in through the two parameters. Its result is passed on unchanged as the exit
    // status.
    int (*run)(const CommandIo& io, const ParsedOptions& options);
};

// Every command, in the overview's order.
const std::vector<Command>& commands() {
    // Built once, on the first call, and kept until the program ends. The help and the rules of an
    // entry are written separately and nothing here compares them, so an option added, dropped or
    // made repeatable has to be changed in both. A condition across options has no place in the
    // rules: verify's help asks for at least one of its two public keys, yet each key's rule is
    // marked as not required, since either may be the one left out.
    static const std::vector<Command> table = {
        {"keygen",
         "make a new Ed25519 signing key file",
         "Usage: zundel-publish keygen --out FILE\n"
         "\n"
         "Makes a fresh Ed25519 key and writes it to FILE as a PEM PKCS#8 private key\n"
         "(the format of 'openssl genpkey -algorithm ed25519'), readable by its owner\n"
         "only. An existing FILE is never overwritten. Prints the public key as 64\n"
         "hexadecimal digits, the form the build settings ZUNDEL_KEY_LAUNCHER and\n"
         "ZUNDEL_KEY_RUNTIME take.\n",
         {{"out", true, true, false}}, runKeygen},
        {"pubkey",
         "print the public key of a key file",
         "Usage: zundel-publish pubkey --key FILE\n"
         "\n"
         "Prints the public key of the key file as 64 hexadecimal digits.\n",
         {{"key", true, true, false}}, runPubkey},
        {"runtime",
         "publish a Java runtime under jvm.v1/{jvm}/{platform}/",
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
          {"leave-out-dangling-links", false, false, false}}, runRuntime},
        {"launcher",
         "publish the launcher's files and the channel manifest under launcher.v1/",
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
          {"leave-out-dangling-links", false, false, false}}, runLauncher},
        {"release",
         "publish runtimes, then the launcher pinning them, then verify the site",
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
          {"leave-out-dangling-links", false, false, false}}, runRelease},
        {"verify",
         "read a published site as a client would and name every fault",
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
          {"roots", true, false, false}}, runVerify},
    };
    // Each call gives a reference to the same vector. The dispatcher depends on that: it takes
    // begin and end from separate calls and compares the found position with a third, which would
    // be meaningless across copies.
    return table;
}

// The overview: its head, a line for each command of the table, its tail.
std::string overview() {
    // Starts as an owned copy of the constant head so that the lines can be appended to it.
    std::string text(kOverviewHead);
    for (const Command& command : commands()) {
        // Two spaces, then the name filled up to ten characters, so every summary starts after
        // twelve: "launcher" has eight letters and gets two spaces, "keygen" has six and gets
        // four. The subtraction is unsigned, so a name longer than ten would wrap round to a huge
        // count and make the string constructor throw. A name of exactly ten would touch its
        // summary, so nine is the practical limit unless the column is widened.
        text += "  " + std::string(command.name) + std::string(10 - command.name.size(), ' ') +
                std::string(command.summary) + "\n";
    }
    // The result is returned by value, so the caller holds its own string and not a reference to
    // the local one.
    return text.append(kOverviewTail);
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // Has to come first, because front() and subspan(1) below both need at least one argument.
    // Calling without a command counts as a wrong command line, so the same overview that --help
    // prints goes to the error stream here, with the usage status.
    if (arguments.empty()) {
        err << overview();
        return kExitUsage;
    }
    // The arguments start with the command; the program's own name is expected to have been taken
    // off by the caller.
    const std::string& name = arguments.front();
    // Only the first argument is looked at, and whatever follows is ignored: "--help verify"
    // prints the overview, while "verify --help" goes on to the parser and ends in that command's
    // own help.
    if (name == "--help" || name == "-h" || name == "help") {
        out << overview();
        return kExitSuccess;
    }
    // The whole name must match, with its case: neither "Verify" nor "ver" finds verify. The
    // iterator stays valid through the handler's run because the table is never changed after it
    // is built.
    const auto command = std::find_if(commands().begin(), commands().end(),
                                      [&](const Command& entry) { return entry.name == name; });
    // Must be tested before the iterator is used, since end() points to no entry. The message
    // repeats the word as typed and points to --help instead of printing the whole overview.
    if (command == commands().end()) {
        err << kProgramName << ": unknown command " << name << "\nTry 'zundel-publish --help'.\n";
        return kExitUsage;
    }
    // Made before parsing because both ways onward need it: a usage error is reported through it,
    // and the handler gets it for its output.
    const CommandIo io{out, err, command->name};
    // The span skips the command's name without copying: from "keygen", "--out", "k.pem" the
    // parser sees the last two. For a command given alone the span is empty, which is valid, and
    // the entry's rules decide what that means.
    auto parsed = parseOptions(command->options, std::span(arguments).subspan(1));
    // Asking for help is a result of its own and not an error, so it prints to the output stream
    // and succeeds, and the handler does not run.
    if (std::holds_alternative<HelpAsked>(parsed)) {
        out << command->help;
        return kExitSuccess;
    }
    // Returns whatever status usageError gives, before the handler has been called, so a command
    // line the parser refuses starts no publishing.
    if (auto* usage = std::get_if<UsageError>(&parsed)) return io.usageError(usage->message);
    // With the other two results returned above, std::get finds the parsed options here. If the
    // parser gained a further kind of result, it would need its own branch before this line, or
    // std::get would throw.
    return command->run(io, std::get<ParsedOptions>(parsed));
}

}  // namespace zundel::publish
