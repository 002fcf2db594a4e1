// Checking a published site the way a client reads it, before clients see it:
// the launcher channel's envelope and its command lines' templates, every
// launcher file by path, and for each
// runtime the channel manifest pins (or the operator names) its tree manifest,
// signature document, pin, version file and every object by digest. The
// program's own readers do the reading, with the public keys the operator
// gives, so that what passes here is what a client built with those keys
// accepts.
//
// The site is read from the directory the web server serves, or over HTTPS
// with the program's own client and its limits. Every fault found is named;
// the check goes on after one wherever the rest can still be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "channel/signed_document.h"
#include "publish/output_files.h"

namespace zundel::publish {

// Where a site's files come from, by their path below the base URL
// ("launcher.v1/manifest.json").
class SiteReader {
public:
    virtual ~SiteReader() = default;
    // A whole document, refused from kDocumentLimit bytes on as clients do.
    [[nodiscard]] virtual Result<std::string> document(std::string_view path) = 0;
    // The SHA-256 and length of an object's content, read in pieces.
    [[nodiscard]] virtual Result<FileDigest> object(std::string_view path) = 0;
    // The directory or base URL, for the report.
    virtual std::string name() const = 0;
};

// A site directory: the one the web server serves as the base URL. A file that
// is not there is "missing".
std::unique_ptr<SiteReader> directorySite(std::filesystem::path root);

// A site over HTTPS: documents through the client's document setting, objects
// through its object setting, each trusting `trustedRootsPem` (empty: the
// program's built-in roots). `baseUrl` ends in "/".
std::unique_ptr<SiteReader> urlSite(std::string baseUrl, std::string trustedRootsPem);

struct VerifyOptions {
    // The keys clients hold, in the program's table order.
    std::vector<TrustedKey> keys;
    // Runtime platforms to check besides those the channel manifest pins.
    std::vector<std::string> platforms;
};

struct SiteFault {
    // The file at fault, by its path below the base URL.
    std::string file;
    std::string problem;

    friend bool operator==(const SiteFault&, const SiteFault&) = default;
};

struct SiteReport {
    std::vector<SiteFault> faults;
    // What was found sound or at fault, for the summary.
    std::size_t launcherFiles = 0;
    std::size_t runtimes = 0;
    std::size_t objects = 0;
    std::uint64_t bytes = 0;
};

// Reads the whole site and names every fault. Progress goes to `log` when it
// is given.
SiteReport verifySite(SiteReader& site, const VerifyOptions& options, std::ostream* log);

// "{file}: {problem}", one line.
std::string faultLine(const SiteFault& fault);

}  // namespace zundel::publish
