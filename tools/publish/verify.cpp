/*
 * Checks a site through a SiteReader, which hides whether the files come from a directory or a
 * URL. The verifier starts from the signed envelope, since the channel manifest inside it gives
 * the launcher's files, the runtime identifier and the pinned platforms; without it the run ends
 * with a single fault. For each runtime, the tree manifest then leads to the objects. Faults and
 * counts gather in one report, and a fault in one document stops just the checks that depend on
 * its contents.
 */
#include "publish/verify.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/try.h"
#include "base/whole_file.h"
#include "channel/channel_manifest.h"
#include "channel/tree_manifest.h"
#include "digest/sha256.h"
#include "formats/base64.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "publish/progress.h"
#include "publish/template_check.h"
#include "store/fetcher.h"
#include "store/store.h"
#include "work/runtime_channel.h"

namespace zundel::publish {

namespace fs = std::filesystem;

namespace {

// Encodes the digest's raw bytes, not its hex text.
std::string base64Of(const Sha256Digest& digest) {
    return encodeBase64(std::string_view(reinterpret_cast<const char*>(digest.bytes().data()), digest.bytes().size()));
}

// Looks files up by their path below the root and applies the document limit itself, since no
// fetcher is involved.
class DirectorySite final : public SiteReader {
public:
    explicit DirectorySite(fs::path root) : root_(std::move(root)) {}

    [[nodiscard]] Result<std::string> document(std::string_view path) override {
        const fs::path file = root_ / platform::pathFromUtf8(path);
        std::error_code error;
        // The error code is set for trouble in looking, not for a file that is simply absent,
        // which is how the two cases get different messages.
        if (!fs::exists(file, error)) return fail(missing(error));
        const auto size = fs::file_size(file, error);
        if (error) return fail(Error("reading " + platform::pathText(file)).because(platform::errorText(error)));
        // The size is taken before reading, so an oversized file is refused without being loaded.
        // The limit itself is already too much: a document of exactly kDocumentLimit bytes is
        // refused.
        if (size >= kDocumentLimit) {
            return fail("it has " + std::to_string(size) + " bytes; clients fetch documents of fewer than " +
                        std::to_string(kDocumentLimit));
        }
        return withContext(readWholeFile(file), "reading " + platform::pathText(file));
    }

    [[nodiscard]] Result<FileDigest> object(std::string_view path) override {
        const fs::path file = root_ / platform::pathFromUtf8(path);
        std::error_code error;
        if (!fs::exists(file, error)) return fail(missing(error));
        // No size limit applies to objects here; the verifier compares the size found with the one
        // listed.
        return digestOfFile(file);
    }

    std::string name() const override { return platform::pathText(root_); }

private:
    // Absent, or not to be looked at (a directory that cannot be searched).
    static Error missing(const std::error_code& error) {
        return error ? Error("cannot be looked up").because(platform::errorText(error)) : Error("missing");
    }

    fs::path root_;
};

class UrlSite final : public SiteReader {
public:
    // The lambda copies the roots into the object settings while the members are being
    // initialised, and the constructor body moves them into the document settings afterwards.
    // Moving them any earlier would leave the object fetcher with an empty text instead of the
    // caller's roots.
    UrlSite(std::string baseUrl, std::string trustedRootsPem)
        : baseUrl_(std::move(baseUrl)), documents_(FetchSettings::forProfile(FetchProfile::Document)), objects_([&] {
              FetchSettings settings = FetchSettings::forProfile(FetchProfile::Object);
              settings.trustedRootsPem = trustedRootsPem;
              return Fetcher::forObjects(std::move(settings));
          }()) {
        documents_.trustedRootsPem = std::move(trustedRootsPem);
    }

    [[nodiscard]] Result<std::string> document(std::string_view path) override {
        return Fetcher::fetchDocument(baseUrl_ + std::string(path), documents_);
    }

    [[nodiscard]] Result<FileDigest> object(std::string_view path) override {
        auto stream = ZUNDEL_TRY(objects_.openObject(baseUrl_ + std::string(path)));
        Sha256 hash;
        FileDigest found;
        // Hashing in pieces of up to 64 KiB avoids holding a whole object in memory.
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            // A read error returns from here, so a partly read object never yields a digest.
            auto got = ZUNDEL_TRY(stream.read(buffer));
            if (got == 0) break;
            hash.update(std::string_view(buffer.data(), got));
            found.size += got;
        }
        found.digest = hash.finish();
        return found;
    }

    std::string name() const override { return baseUrl_; }

private:
    std::string baseUrl_;
    FetchSettings documents_;
    Fetcher objects_;
};

// One object by path or by digest, and the entry that lists it.
struct ObjectCheck {
    std::string path;
    Sha256Digest digest;
    std::uint64_t size = 0;
};

// Holds the state of one run over one site. The site and the options are kept by reference and
// must outlive it, and the report is moved out at the end, so an instance serves for a single run.
class Verifier {
public:
    Verifier(SiteReader& site, const VerifyOptions& options, std::ostream* log)
        : site_(site), options_(options), log_(log) {}

    SiteReport run() {
        const std::string envelopePath = "launcher.v1/manifest.json";
        auto envelope = site_.document(envelopePath);
        if (!envelope) {
            fault(envelopePath, envelope.error());
            return std::move(report_);
        }
        // Nothing else can be known without the channel manifest.
        auto manifest = ChannelManifest::fromEnvelope(*envelope, options_.keys);
        if (!manifest) {
            fault(envelopePath, manifest.error());
            return std::move(report_);
        }

        // Read as the program reads them, its starts would fail on these.
        for (const std::string& problem : templateProblems(manifest->commandLines)) fault(envelopePath, Error(problem));

        std::vector<ObjectCheck> objects;
        for (const FileEntry& entry : manifest->files) {
            const std::string path =
                Store::objectUrl("launcher.v1/files/", ObjectAddressing::ByPath, entry.path, entry.digest);
            // Empty files are judged from their entry alone and not fetched, so they count in
            // launcherFiles but not in objects.
            if (entry.size == 0) {
                checkEmpty(envelopePath, entry);
                continue;
            }
            objects.push_back({path, entry.digest, entry.size});
        }
        report_.launcherFiles = manifest->files.size();
        checkObjects(objects, envelopePath);

        // The set merges pinned and named platforms, so one that is in both is checked once.
        std::set<std::string> platforms;
        for (const auto& [platform, pin] : manifest->jvmManifestHash) platforms.insert(platform);
        platforms.insert(options_.platforms.begin(), options_.platforms.end());
        if (platforms.empty()) {
            fault(envelopePath, Error("it pins no runtime and no platform was named, so no runtime was checked"));
        }
        for (const std::string& platform : platforms) {
            const auto pin = manifest->jvmManifestHash.find(platform);
            // A platform that was named but is not pinned gets a null pin, which skips the pin
            // comparison and leaves the runtime's other checks in place.
            checkRuntime(manifest->jvmIdentifier, platform,
                         pin == manifest->jvmManifestHash.end() ? nullptr : &pin->second, envelopePath);
        }
        return std::move(report_);
    }

private:
    void fault(std::string file, const Error& error) { report_.faults.push_back({std::move(file), error.logText()}); }

    // Clients make an empty file without a request, and only for the digest of
    // zero bytes; any other digest fails every client.
    void checkEmpty(const std::string& listedIn, const FileEntry& entry) {
        if (entry.digest == Store::emptyDigest()) return;
        fault(listedIn, Error(entry.path + " has size 0 but the digest " + entry.digest.toHex() +
                              ", which is not that of zero bytes"));
    }

    // Sizes are compared before digests, and an object gives at most one fault. If the entry lists
    // 100 bytes and the object has 90, the size is reported and the digest, which must then differ
    // too, is not mentioned.
    void checkObjects(const std::vector<ObjectCheck>& objects, const std::string& listedIn) {
        Progress progress(log_, "checking", objects.size());
        for (const ObjectCheck& object : objects) {
            auto found = site_.object(object.path);
            // Counted whatever the outcome, so missing objects are in this total, while the byte
            // total below takes in just those that could be read.
            ++report_.objects;
            if (!found) {
                fault(object.path, found.error());
            } else if (found->size != object.size) {
                fault(object.path, Error("it has " + std::to_string(found->size) + " bytes; " + listedIn + " lists " +
                                         std::to_string(object.size)));
            } else if (found->digest != object.digest) {
                fault(object.path, Error("its content does not match the digest " + object.digest.toHex() + " that " +
                                         listedIn + " lists"));
            }
            if (found) report_.bytes += found->size;
            progress.addBytes(found ? found->size : 0);
            progress.fileDone();
        }
    }

    // Reads the runtime's three documents and then its objects. The text and the parsed tree are
    // optionals that stay empty on failure, and later steps test them before use, so one broken
    // document does not hide faults in the others.
    void checkRuntime(const std::string& jvm, const std::string& platform, const Sha256Digest* pin,
                      const std::string& envelopePath) {
        ++report_.runtimes;
        // The site's paths, relative to its root, are the clients' URLs
        // relative to the base URL.
        const RuntimeChannel channel("", jvm, platform);
        const std::string gzipPath = channel.fileUrl(runtimeFile::kManifest);
        const std::string signaturePath = channel.fileUrl(runtimeFile::kSignatures);
        const std::string versionPath = channel.fileUrl(runtimeFile::kVersion);

        // The tree manifest's text: what the signature, the pin and the parse apply to.
        std::optional<std::string> text;
        if (auto gzip = site_.document(gzipPath); !gzip) {
            fault(gzipPath, gzip.error());
        } else if (auto decompressed = TreeManifest::decompress(*gzip); !decompressed) {
            fault(gzipPath, decompressed.error());
        } else {
            text = std::move(*decompressed);
        }
        // Fetched even when there is no text to verify, so that an absent signature document is
        // reported in the same run.
        if (auto signatures = site_.document(signaturePath); !signatures) {
            fault(signaturePath, signatures.error());
        } else if (text) {
            if (auto verified = verifyDocument(*text, *signatures, options_.keys); !verified) {
                fault(signaturePath, std::move(verified.error()).context("it does not sign the text of " + gzipPath));
            }
        }
        // A correctly signed manifest can still be the wrong one: if a runtime with other content
        // was published after the envelope was written, its signature holds but its digest no
        // longer equals the pin.
        if (text && pin != nullptr) {
            if (const Sha256Digest digest = sha256(*text); digest != *pin) {
                fault(gzipPath, Error("the SHA-256 of its text is " + base64Of(digest) + ", but " + envelopePath +
                                      " pins " + base64Of(*pin) + " for " + platform));
            }
        }
        std::optional<TreeManifest> tree;
        // Parsing goes ahead even after a signature or pin fault, so the objects are still checked
        // against what this manifest lists.
        if (text) {
            if (auto parsed = TreeManifest::parse(*text); !parsed) {
                fault(gzipPath, parsed.error());
            } else {
                tree = std::move(*parsed);
            }
        }
        // The number must parse on its own before it is compared. A file saying 7 beside a tree of
        // version 8 is a fault; without a parsed tree, the comparison is left out.
        if (auto body = site_.document(versionPath); !body) {
            fault(versionPath, body.error());
        } else if (auto version = parseRuntimeVersion(*body); !version) {
            fault(versionPath, version.error());
        } else if (tree && *version != tree->version) {
            fault(versionPath, Error("it says " + std::to_string(*version) + ", but the version of " + gzipPath +
                                     " is " + std::to_string(tree->version)));
        }
        // The list of objects comes from the tree, so nothing further can be checked without one.
        if (!tree) return;

        // Each object once, by digest, as clients fetch them.
        std::vector<ObjectCheck> objects;
        std::set<Sha256Digest::Bytes> seen;
        for (const FileEntry& entry : tree->files) {
            if (entry.size == 0) {
                checkEmpty(gzipPath, entry);
                continue;
            }
            // The insertion fails for a digest already seen, so three entries sharing one digest
            // lead to one object check. Launcher files are addressed by path and are not merged
            // this way.
            if (!seen.insert(entry.digest.bytes()).second) continue;
            objects.push_back(
                {Store::objectUrl(channel.objectsUrl(), ObjectAddressing::ByDigest, entry.path, entry.digest),
                 entry.digest, entry.size});
        }
        checkObjects(objects, gzipPath);
    }

    SiteReader& site_;
    const VerifyOptions& options_;
    std::ostream* log_;
    SiteReport report_;
};

}  // namespace

std::unique_ptr<SiteReader> directorySite(fs::path root) { return std::make_unique<DirectorySite>(std::move(root)); }

std::unique_ptr<SiteReader> urlSite(std::string baseUrl, std::string trustedRootsPem) {
    return std::make_unique<UrlSite>(std::move(baseUrl), std::move(trustedRootsPem));
}

SiteReport verifySite(SiteReader& site, const VerifyOptions& options, std::ostream* log) {
    // A new verifier for each call keeps the faults and counts of one site out of the next report.
    return Verifier(site, options, log).run();
}

std::string faultLine(const SiteFault& fault) { return fault.file + ": " + fault.problem; }

}  // namespace zundel::publish
