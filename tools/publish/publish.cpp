/*
 * Publishes a Java runtime or the launcher's files, with signed documents, below a root directory.
 * publishRuntime and publishLauncher run the same course: check the options, read and hash the
 * input tree, build the documents in memory, read them back with the program's own readers, and
 * then write. placeObjects puts the files in place first and placeDocument the manifest that names
 * them afterwards, so a reader does not meet a new manifest whose files are still to come. A
 * failure before the writing leaves the output untouched; one during it leaves the objects already
 * placed for the next run to find.
 */
#include "publish/publish.h"

#include <algorithm>
#include <set>

#include "base/try.h"
#include "base/whole_file.h"
#include "channel/manifest_writer.h"
#include "channel/signed_document.h"
#include "channel/tree_manifest.h"
#include "formats/base64.h"
#include "formats/json_access.h"
#include "formats/utf8.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "publish/input_tree.h"
#include "publish/java_home_archive.h"
#include "publish/output_files.h"
#include "publish/progress.h"
#include "publish/template_check.h"
#include "store/fetcher.h"
#include "store/store.h"

namespace zundel::publish {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return platform::pathText(path); }

std::string base64Of(const Sha256Digest& digest) {
    return encodeBase64(std::string_view(reinterpret_cast<const char*>(digest.bytes().data()), digest.bytes().size()));
}

// Identifiers go into URLs unescaped and become directory names on Windows.
constexpr NameRules kIdentifierRules{.windows = true, .url = true};

// The size is asked for before the reading, so a file that is too large is refused without being
// loaded. The bound is exclusive: a file of exactly `limit` bytes is refused.
[[nodiscard]] Result<std::string> readSmallFile(const fs::path& path, std::size_t limit) {
    const std::string context = "reading " + shown(path);
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return fail(Error(context).because(platform::errorText(error)));
    if (size >= limit) {
        return fail(Error(context).because("it has " + std::to_string(size) + " bytes; the program fetches fewer than " +
                                           std::to_string(limit)));
    }
    return withContext(readWholeFile(path), context);
}

// Each document the program fetches must stay below its document limit.
[[nodiscard]] Status checkDocumentSize(std::string_view name, std::string_view bytes) {
    if (bytes.size() >= kDocumentLimit) {
        return fail(std::string(name) + " would have " + std::to_string(bytes.size()) +
                    " bytes; the program fetches documents of fewer than " + std::to_string(kDocumentLimit));
    }
    return {};
}

// Names must differ, and insert reports one seen before. An empty list is refused here, so the
// later loops over the keys check at least one signature.
[[nodiscard]] Status checkKeys(const std::vector<SigningKey>& keys) {
    if (keys.empty()) return fail("no signing key given");
    std::set<std::string> names;
    for (const SigningKey& key : keys) {
        if (!names.insert(key.name).second) return fail("two keys sign under the name " + key.name);
    }
    return {};
}

std::vector<TrustedKey> trustedKeysOf(const std::vector<SigningKey>& keys) {
    std::vector<TrustedKey> trusted;
    for (const SigningKey& key : keys) trusted.push_back(trustedKeyOf(key));
    return trusted;
}

// The entry at index i describes files[i]. Both publishers rely on that order when they pair
// entries[i] with sources[i].source, so neither list may be sorted or filtered alone. The size is
// the number of bytes read, so it belongs to the same reading as the digest.
[[nodiscard]] Result<std::vector<FileEntry>> hashFiles(const std::vector<SourceFile>& files, std::ostream* log) {
    Progress progress(log, "hashing", files.size());
    std::vector<FileEntry> entries;
    entries.reserve(files.size());
    for (const SourceFile& file : files) {
        auto digest = ZUNDEL_TRY(digestOfFile(file.source, [&](std::uint64_t bytes) { progress.addBytes(bytes); }));
        entries.push_back(FileEntry{file.path, digest.digest, digest.size, file.executable});
        progress.fileDone();
    }
    return entries;
}

// One object to put in place.
struct ObjectJob {
    fs::path source;
    fs::path target;
    // Digest and size as found when the source was hashed; copyFileAtomically compares the copy
    // with them, so a file edited in between stops the publication.
    Sha256Digest digest;
    std::uint64_t size = 0;
};

struct ObjectCounts {
    // Jobs copied and jobs found in place; when placeObjects succeeds the two add up to the number
    // of jobs.
    std::size_t written = 0;
    std::size_t present = 0;
    std::uint64_t bytesWritten = 0;
    // Files that stood at an object's place with other content.
    std::vector<fs::path> replaced;
};

// Writes the objects that are not there yet, then flushes every directory that
// received one, up to `root`, so that they are on disk before any document
// that names them.
[[nodiscard]] Result<ObjectCounts> placeObjects(const std::vector<ObjectJob>& jobs, const fs::path& root,
                                                std::ostream* log) {
    Progress progress(log, "writing", jobs.size());
    ObjectCounts counts;
    // A directory in this set has its ancestors up to the root in it too, so the climb below can
    // stop at the first one known. With the root "out", an object out/a/b/f adds out/a/b, out/a
    // and out; out/a/c/g after it adds out/a/c and stops at out/a.
    std::set<fs::path> touched;
    // Normalised so that the climb recognises the root however it was spelt: "./out/" becomes
    // "out/", whose last part is empty, and parent_path makes that "out".
    fs::path rootKey = root.lexically_normal();
    if (!rootKey.has_filename()) rootKey = rootKey.parent_path();
    auto atRoot = [&](const fs::path& directory) {
        return directory.lexically_normal() == rootKey || !directory.has_relative_path();
    };
    for (const ObjectJob& job : jobs) {
        // An object already there with the right content is not copied again, so a publication
        // that was broken off can be repeated and goes on where it stopped.
        auto present = ZUNDEL_TRY(holdsContent(job.target, job.digest, job.size));
        if (present) {
            ++counts.present;
        } else {
            std::error_code error;
            // Looked at before the copy, after which something stands there in any case.
            // symlink_status does not follow links, so a dangling link counts as replaced too.
            if (fs::exists(fs::symlink_status(job.target, error))) counts.replaced.push_back(job.target);
            ZUNDEL_TRY(copyFileAtomically(job.source, job.target, job.digest, job.size));
            ++counts.written;
            counts.bytesWritten += job.size;
            // The directories it went into and those made for it, up to the root.
            for (fs::path directory = job.target.parent_path();
                 !directory.empty() && touched.insert(directory).second && !atRoot(directory);
                 directory = directory.parent_path()) {
            }
        }
        progress.addBytes(job.size);
        progress.fileDone();
    }
    // One flush for each directory after all the copies, however many objects it received.
    for (const fs::path& directory : touched) {
        ZUNDEL_TRY(syncDirectory(directory));
    }
    return counts;
}

// Writes a document unless the same bytes are there already.
[[nodiscard]] Status placeDocument(const fs::path& path, std::string_view bytes) {
    // Unchanged bytes leave the file and its modification time alone. Otherwise the rename is
    // flushed before the return, so that a document placed afterwards does not reach the disk
    // ahead of this one.
    auto present = ZUNDEL_TRY(holdsContent(path, sha256(bytes), bytes.size()));
    if (present) return {};
    ZUNDEL_TRY(writeFileAtomically(path, bytes));
    return syncDirectory(path.parent_path());
}

// The input must not hold the output: a second run would publish the first.
[[nodiscard]] Status checkOutputOutsideInput(const fs::path& input, const fs::path& root) {
    std::error_code error;
    // weakly_canonical resolves links and "..", and accepts a path whose end does not exist yet,
    // as the output's may not on a first run.
    const fs::path in = fs::weakly_canonical(input, error);
    if (error) return {};
    const fs::path out = fs::weakly_canonical(root, error);
    if (error) return {};
    // Compared part by part, not as text: for the input /a/b, the output /a/b/out runs through all
    // parts of the input and is refused, as is /a/b itself, while /a/bc differs at the second name
    // and passes.
    auto [mismatch, ignored] = std::mismatch(in.begin(), in.end(), out.begin(), out.end());
    if (mismatch == in.end()) {
        return fail("the output " + shown(root) + " lies inside the input " + shown(input));
    }
    return {};
}

// The program looks for the Java executable in the runtime's "bin" directory
// or, when there is none, in the "bin" directory of a directory below it.
[[nodiscard]] Status checkJavaProgram(const std::vector<FileEntry>& files, std::string_view platform) {
    std::string program;
    if (platform == "windows") program = "javaw.exe";
    if (platform == "linux") program = "java";
    if (program.empty()) return {};  // a platform this tool knows nothing about
    // A "bin" at the top settles the place: a program in a directory below then does not count,
    // even when the top "bin" lacks it.
    const bool hasBin = std::any_of(files.begin(), files.end(), [](const FileEntry& f) {
        return f.path.starts_with("bin/");
    });
    std::vector<const FileEntry*> found;
    for (const FileEntry& file : files) {
        const std::size_t slash = file.path.find('/');
        const bool top = file.path == "bin/" + program;
        // What follows from the first slash on must be exactly "/bin/java" (on Linux), so
        // "jdk/bin/java" matches and "a/jdk/bin/java", one level deeper, does not.
        const bool below = slash != std::string::npos && file.path.substr(slash) == "/bin/" + program;
        if (top || (!hasBin && below)) found.push_back(&file);
    }
    if (found.size() != 1) {
        return fail(found.empty() ? "the runtime has no bin/" + program + ", which the program starts"
                                  : "the runtime has " + program + " in more than one directory");
    }
    if (platform == "linux" && !found.front()->flagE) return fail(found.front()->path + " is not executable");
    return {};
}

}  // namespace

fs::path launcherChannelDirectory(const fs::path& root) { return root / "launcher.v1"; }

// publishRuntime writes here and publishLauncher looks here for the manifest its pins speak of, so
// both must take the path from this function.
fs::path runtimeChannelDirectory(const fs::path& root, std::string_view jvm, std::string_view platform) {
    return root / "jvm.v1" / platform::pathFromUtf8(jvm) / platform::pathFromUtf8(platform);
}

Status checkJvmIdentifier(std::string_view jvm) {
    ZUNDEL_TRY_CONTEXT(checkPublishedPath(jvm, kIdentifierRules),
                       "the runtime identifier " + std::string(jvm) + " will not do");
    return {};
}

Status checkPlatformWord(std::string_view platform) {
    auto checked = checkPublishedPath(platform, kIdentifierRules);
    // Unlike the runtime identifier, the platform must be a single directory name. A word that
    // failed the first check keeps that error.
    if (checked && platform.find('/') != std::string_view::npos) checked = fail(std::string(platform) + " holds a /");
    if (!checked) {
        return fail(std::move(checked.error()).context("the platform word " + std::string(platform) + " will not do"));
    }
    return {};
}

Status checkRuntimeVersion(std::int64_t version) {
    // Both ends are allowed, and so are negative versions. A double, for example, cannot tell
    // 9007199254740993 from 9007199254740992.
    if (version > kLargestVersion || version < -kLargestVersion) {
        return fail("the version " + std::to_string(version) + " is beyond 2^53, which the program cannot compare exactly");
    }
    return {};
}

Result<Sha256Digest> publishRuntime(const RuntimeOptions& options, std::ostream* log) {
    ZUNDEL_TRY(checkJvmIdentifier(options.jvm));
    ZUNDEL_TRY(checkPlatformWord(options.platform));
    ZUNDEL_TRY(checkRuntimeVersion(options.version));
    ZUNDEL_TRY(checkKeys(options.keys));
    ZUNDEL_TRY(checkOutputOutsideInput(options.javaHome, options.root));

    // Names must suit Windows just for a Windows runtime. They need not suit URLs, since the
    // objects are addressed by digest below.
    const NameRules rules{.windows = options.platform == "windows", .url = false};
    TreeReading reading{.rules = rules,
                        .followOutsideLinks = options.followLinks,
                        .leaveOutDanglingLinks = options.leaveOutDanglingLinks};
    fs::path javaHome = options.javaHome;
    // An archive is unpacked for the time of the publication; its links never
    // lead out of it (they were checked), so nothing outside is followed.
    std::optional<UnpackedJavaHome> unpacked;
    if (isJavaHomeArchive(options.javaHome)) {
        // `unpacked` must live to the end of the function: the source paths point into it, and
        // placeObjects still reads from them.
        unpacked.emplace(ZUNDEL_TRY(unpackJavaHome(options.javaHome)));
        javaHome = unpacked->javaHome();
        reading.followOutsideLinks = false;
        reading.shownRoot = options.javaHome / unpacked->top();
    }
    auto tree = ZUNDEL_TRY(readInputTree(javaHome, reading));
    if (log != nullptr) {
        for (const std::string& link : tree.leftOut) *log << "left out: " << link << std::endl;
    }
    const std::vector<SourceFile> sources = std::move(tree.files);
    auto entries = ZUNDEL_TRY(hashFiles(sources, log));
    ZUNDEL_TRY(checkJavaProgram(entries, options.platform));

    // The documents, checked the way the program reads them before anything is written.
    const std::string text = treeManifestText(entries, options.version);
    if (text.size() >= kTreeManifestLimit) {
        return fail("the tree manifest would have " + std::to_string(text.size()) +
                    " bytes; the program reads fewer than " + std::to_string(kTreeManifestLimit));
    }
    const std::string gzip = treeManifestGzip(text);
    ZUNDEL_TRY(checkDocumentSize("manifest.json.gz", gzip));
    // The signatures are made over the text, not over its compressed form; the digest returned at
    // the end is of the text too.
    auto signatures = ZUNDEL_TRY(makeSignatureDocument(text, options.keys));
    ZUNDEL_TRY(checkDocumentSize("manifest.sig.json", signatures));
    {
        auto decompressed = TreeManifest::decompress(gzip);
        if (!decompressed || *decompressed != text) return fail("manifest.json.gz does not give back its text");
        // Each key is tried alone, so a bad signature cannot hide behind the good one of another
        // key.
        for (const SigningKey& key : options.keys) {
            ZUNDEL_TRY_CONTEXT(verifyDocument(*decompressed, signatures, {trustedKeyOf(key)}),
                               "the signature under " + key.name + " does not check");
        }
        auto parsed =
            ZUNDEL_TRY_CONTEXT(TreeManifest::parse(*decompressed), "the program would refuse the tree manifest");
        if (parsed.files != entries || parsed.version != options.version) {
            return fail("the tree manifest reads back differently from what was written");
        }
    }
    std::optional<std::string> extraSignature;
    if (options.extraSignature) {
        // Read here rather than where it is placed, so that a missing or oversized file stops the
        // publication before the first write.
        auto read = ZUNDEL_TRY(readSmallFile(*options.extraSignature, kDocumentLimit));
        extraSignature = std::move(read);
    }

    // Objects by digest, each once.
    const fs::path channel = runtimeChannelDirectory(options.root, options.jvm, options.platform);
    const std::string filesBase = platform::pathText(channel / "files") + "/";
    std::vector<ObjectJob> jobs;
    std::set<Sha256Digest::Bytes> seen;
    std::uint64_t totalBytes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FileEntry& entry = entries[i];
        totalBytes += entry.size;
        // Files with equal content share one object, copied from the first of them, while
        // totalBytes counts each. Three files of 10 bytes, two of them alike, give 30 bytes in
        // total and two jobs.
        if (!seen.insert(entry.digest.bytes()).second) continue;
        const std::string target = Store::objectUrl(filesBase, ObjectAddressing::ByDigest, entry.path, entry.digest);
        jobs.push_back({sources[i].source, platform::pathFromUtf8(target), entry.digest, entry.size});
    }
    auto counts = ZUNDEL_TRY(placeObjects(jobs, options.root, log));

    // The signatures, then the manifest (which marks the publication complete
    // for a reader that checks it), then the version.
    ZUNDEL_TRY(placeDocument(channel / "manifest.sig.json", signatures));
    if (extraSignature) {
        ZUNDEL_TRY(placeDocument(channel / "manifest.json.sig", *extraSignature));
    } else {
        // One left from an earlier publication would not belong to this manifest.
        ZUNDEL_TRY(removeIfPresent(channel / "manifest.json.sig"));
    }
    ZUNDEL_TRY(placeDocument(channel / "manifest.json.gz", gzip));
    ZUNDEL_TRY(placeDocument(channel / "version.txt", std::to_string(options.version) + "\n"));

    if (log != nullptr) {
        *log << "runtime " << options.jvm << "/" << options.platform << " version " << options.version << ": "
             << entries.size() << " files, " << megabytes(totalBytes) << "; " << counts.written << " objects written ("
             << megabytes(counts.bytesWritten) << "), " << counts.present << " already there" << std::endl;
    }
    // The hash publishLauncher compares with a pin: it too decompresses manifest.json.gz and
    // hashes the text.
    return sha256(text);
}

Status publishLauncher(const LauncherOptions& options, std::ostream* log) {
    ZUNDEL_TRY(checkJvmIdentifier(options.jvm));
    for (const auto& [platform, digest] : options.pins) {
        ZUNDEL_TRY(checkPlatformWord(platform));
    }
    ZUNDEL_TRY(checkKeys(options.keys));
    ZUNDEL_TRY(checkOutputOutsideInput(options.files, options.root));

    auto commandText = ZUNDEL_TRY(readSmallFile(options.commandLines, kDocumentLimit));
    const std::string commandContext = "reading the command lines from " + shown(options.commandLines);
    if (auto utf8 = checkUtf8(commandText); !utf8) {
        return fail(std::move(utf8.error()).context("the file is not UTF-8").context(commandContext));
    }
    auto commandLines = ZUNDEL_TRY_CONTEXT(parseJson(commandText), commandContext);
    if (!commandLines.is_array()) return fail(Error(commandContext).because("the file does not hold a JSON array"));

    // The launcher's paths go into URLs as they are, and the launcher runs on Windows too.
    auto tree = ZUNDEL_TRY(readInputTree(options.files, {.rules = NameRules{.windows = true, .url = true},
                                                         .followOutsideLinks = options.followLinks,
                                                         .leaveOutDanglingLinks = options.leaveOutDanglingLinks}));
    if (log != nullptr) {
        for (const std::string& link : tree.leftOut) *log << "left out: " << link << std::endl;
    }
    const std::vector<SourceFile> sources = std::move(tree.files);
    auto entries = ZUNDEL_TRY(hashFiles(sources, log));

    // commandLines is moved away here; the later check of the command lines uses those read back
    // from the envelope.
    const std::string text =
        channelManifestText(entries, options.jvm, options.pins, options.noVersionCheck, std::move(commandLines));

    // Text and signatures go out in one document, unlike the runtime's separate files, so a single
    // rename replaces both together.
    auto envelope = ZUNDEL_TRY(makeEnvelope(text, options.keys));
    ZUNDEL_TRY(checkDocumentSize("manifest.json", envelope));
    // Read back with the program's own reader: what it would refuse is not published.
    auto read = ZUNDEL_TRY_CONTEXT(ChannelManifest::fromEnvelope(envelope, trustedKeysOf(options.keys)),
                                   "the program would refuse the channel manifest");
    // As in publishRuntime, each key must open the envelope without help from the others.
    for (const SigningKey& key : options.keys) {
        ZUNDEL_TRY_CONTEXT(openEnvelope(envelope, {trustedKeyOf(key)}),
                           "the signature under " + key.name + " does not check");
    }
    // A marker the program cannot fill would fail every client's start.
    if (const auto problems = templateProblems(read.commandLines); !problems.empty()) {
        std::string listed;
        for (const std::string& problem : problems) listed += (listed.empty() ? "" : "; ") + problem;
        return fail(Error(commandContext).because(listed));
    }
    if (read.files != entries || read.jvmIdentifier != options.jvm || read.jvmManifestHash != options.pins ||
        read.jvmNoVersionCheck != options.noVersionCheck) {
        return fail("the channel manifest reads back differently from what was written");
    }

    // Pins that do not match the runtime published beside it are worth a word.
    if (log != nullptr) {
        // A pin that does not match causes a warning and does not stop the publication; without a
        // log the comparison is skipped.
        for (const auto& [platform, digest] : options.pins) {
            const fs::path published = runtimeChannelDirectory(options.root, options.jvm, platform) / "manifest.json.gz";
            std::error_code error;
            if (!fs::exists(published, error)) {
                *log << "warning: no runtime is published at " << shown(published.parent_path()) << " yet" << std::endl;
                continue;
            }
            auto gzip = readSmallFile(published, kDocumentLimit);
            // A failed reading is carried over into `decompressed`, so one test covers an
            // unreadable file, a bad archive and a wrong hash. The actual hash joins the warning
            // when there is a text to hash.
            auto decompressed = gzip ? TreeManifest::decompress(*gzip) : Result<std::string>(fail(gzip.error()));
            if (!decompressed || sha256(*decompressed) != digest) {
                *log << "warning: the pin for " << platform << " is not the hash of " << shown(published)
                     << (decompressed ? " (" + base64Of(sha256(*decompressed)) + ")" : "") << std::endl;
            }
        }
    }

    const fs::path channel = launcherChannelDirectory(options.root);
    const std::string filesBase = platform::pathText(channel / "files") + "/";
    std::vector<ObjectJob> jobs;
    std::uint64_t totalBytes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FileEntry& entry = entries[i];
        totalBytes += entry.size;
        // Addressed by path, each file has a place of its own, so equal contents are not merged as
        // they are in publishRuntime.
        const std::string target = Store::objectUrl(filesBase, ObjectAddressing::ByPath, entry.path, entry.digest);
        jobs.push_back({sources[i].source, platform::pathFromUtf8(target), entry.digest, entry.size});
    }
    auto counts = ZUNDEL_TRY(placeObjects(jobs, options.root, log));
    if (log != nullptr && !counts.replaced.empty()) {
        // Objects by path cannot stay apart from the old ones: until the new
        // manifest was in place, a client reading the old one got these files
        // with contents that did not match it.
        *log << "warning: " << counts.replaced.size()
             << " launcher files changed content under the same name; a client that fetched one of them"
                " before manifest.json was replaced could not check it (new names for changed files avoid this):"
             << std::endl;
        for (std::size_t i = 0; i < counts.replaced.size() && i < 10; ++i) {
            *log << "  " << shown(counts.replaced[i]) << std::endl;
        }
    }
    // Placed last because it names the files: until this rename clients read the earlier manifest,
    // if there is one.
    ZUNDEL_TRY(placeDocument(channel / "manifest.json", envelope));

    if (log != nullptr) {
        *log << "launcher: " << entries.size() << " files, " << megabytes(totalBytes) << "; " << counts.written
             << " written (" << megabytes(counts.bytesWritten) << "), " << counts.present << " already there"
             << std::endl;
    }
    return {};
}

}  // namespace zundel::publish
