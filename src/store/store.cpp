#include "store/store.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "base/try.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/tree_files.h"

namespace zundel {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 64 * 1024;
constexpr int kAttempts = 3;
constexpr auto kPauseBetweenAttempts = std::chrono::milliseconds(250);

using Clock = std::chrono::steady_clock;

std::string text(const fs::path& path) { return platform::pathText(path); }

bool heldElsewhere(const fs::path& target) {
    return platform::isHeldByAnotherProgram(platform::checkReplaceable(target));
}

// Runs `operation`, which writes `target` (a move or a copy onto it), and
// while it fails because another program holds the target, again once the
// target is free, as `held` allows. `waitedInVain` tells that the failure
// returned comes after a wait that ran out.
template <class Operation>
std::error_code whileHeld(const fs::path& target, const HeldTargetWait& held, bool& waitedInVain,
                          Operation&& operation) {
    std::error_code error = operation();
    if (!error || held.limit <= std::chrono::milliseconds::zero() || !heldElsewhere(target)) return error;
    const auto deadline = Clock::now() + held.limit;
    if (held.waiting) held.waiting(true);
    bool stillHeld = true;
    while (stillHeld && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::min<Clock::duration>(held.interval, deadline - Clock::now()));
        if (heldElsewhere(target)) continue;
        error = operation();
        // Taken again between the check and the operation: wait on.
        stillHeld = error && heldElsewhere(target);
    }
    if (held.waiting) held.waiting(false);
    if (stillHeld) {
        // The system's word for a held file, rather than what the operation
        // made of it ("access denied" for a move).
        if (auto heldError = platform::checkReplaceable(target)) error = heldError;
        waitedInVain = true;
    }
    return error;
}

Error osError(const std::error_code& error) { return Error(platform::errorText(error)); }

Error withCause(std::string message, const std::error_code& error) {
    return Error::chain({std::move(message), platform::errorText(error)});
}

fs::path stagingPath(const fs::path& target) {
    fs::path::string_type staging = target.native();
    staging += fs::path(Store::kStagingSuffix).native();
    return fs::path(std::move(staging));
}

[[nodiscard]] Status giveExecutable(const FetchJob& job, std::size_t index) {
    if (index < job.executable.size() && job.executable[index]) {
        if (auto error = platform::makeExecutable(job.targets[index])) return fail(osError(error));
    }
    return {};
}

// Removes what a failed download left behind: the staging file (whether or
// not it was ever created) and the bytes the attempt had counted.
class DownloadCleanup {
public:
    DownloadCleanup(fs::path staging, std::atomic<std::uint64_t>& bytesDone)
        : staging_(std::move(staging)), bytesDone_(bytesDone) {}
    ~DownloadCleanup() {
        if (!armed_) return;
        file.reset();
        stream.reset();
        platform::removeFileOrLink(staging_);
        bytesDone_.fetch_sub(counted);
    }
    void disarm() { armed_ = false; }

    std::unique_ptr<platform::OutputFile> file;
    std::optional<ObjectStream> stream;
    std::uint64_t counted = 0;

private:
    fs::path staging_;
    std::atomic<std::uint64_t>& bytesDone_;
    bool armed_ = true;
};

// One attempt at the primary target.
[[nodiscard]] Status attempt(const FetchJob& job, const Fetcher& fetcher, std::atomic<std::uint64_t>& bytesDone,
                             const HeldTargetWait& held, bool& waitedInVain) {
    const fs::path& target = job.targets.front();
    std::error_code error = platform::createDirectories(target.parent_path());
    if (error) return fail(withCause("creating " + text(target.parent_path()), error));

    if (job.size == 0) {
        if (job.digest != Store::emptyDigest())
            return fail(text(target) + " is empty in the tree but not in the store");
        // Truncating would follow a link standing there: it goes first.
        error = whileHeld(target, held, waitedInVain, [&] {
            std::error_code written;
            platform::removeFileOrLink(target);
            auto file = platform::OutputFile::create(target, written);
            if (!written && file) written = file->close();
            return written;
        });
        if (error) return fail(withCause("writing " + text(target), error));
        return giveExecutable(job, 0);
    }

    const fs::path staging = stagingPath(target);
    DownloadCleanup download(staging, bytesDone);
    auto opened = ZUNDEL_TRY(fetcher.openObject(job.url));
    download.stream.emplace(std::move(opened));

    download.file = platform::OutputFile::create(staging, error);
    if (!download.file) return fail(withCause("creating " + text(staging), error));

    Sha256 hasher;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        auto got = ZUNDEL_TRY(download.stream->read(std::span<char>(buffer.get(), kChunk)));
        if (got == 0) break;
        const std::string_view chunk(buffer.get(), got);
        if (auto writeError = download.file->write(chunk)) return fail(osError(writeError));
        hasher.update(chunk);
        download.counted += got;
        bytesDone.fetch_add(got);
    }
    if (auto closeError = download.file->close()) return fail(osError(closeError));
    download.file.reset();
    if (hasher.finish() != job.digest) return fail(job.url + " does not match the hash it is stored under");

    // Verified: from here on a failure keeps the staging file and its bytes.
    download.disarm();
    download.stream.reset();
    if (!job.executable.empty() && job.executable[0]) {
        if (auto executableError = platform::makeExecutable(staging)) return fail(osError(executableError));
    }
    if (auto moveError = whileHeld(target, held, waitedInVain, [&] { return platform::replaceFile(staging, target); }))
        return fail(withCause("moving " + text(target) + " into place", moveError));
    return {};
}

}  // namespace

namespace Store {

const Sha256Digest& emptyDigest() {
    static const Sha256Digest digest = sha256("");
    return digest;
}

std::string objectUrl(std::string_view baseUrl, ObjectAddressing addressing, std::string_view path,
                      const Sha256Digest& digest) {
    std::string url(baseUrl);
    if (addressing == ObjectAddressing::ByPath) {
        url += path;
    } else {
        const std::string hex = digest.toHex();
        url.append(hex, 0, 2);
        url += '/';
        url += hex;
    }
    return url;
}

bool isUpToDate(const fs::path& path, const Sha256Digest& digest, std::uint64_t size) {
    // A regular file (links followed) of the listed size, asked of the open
    // file: the path is looked up once.
    std::error_code error;
    std::uint64_t length = 0;
    auto file = platform::InputFile::openRegular(path, length, error);
    if (!file || length != size) return false;
    Sha256 hasher;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const std::size_t got = file->read(buffer.get(), kChunk, error);
        if (error) return false;
        if (got == 0) break;
        hasher.update(std::string_view(buffer.get(), got));
    }
    return hasher.finish() == digest;
}

Status placeObject(const FetchJob& job, const Fetcher& fetcher, std::atomic<std::uint64_t>& bytesDone,
                   const HeldTargetWait& held) {
    const fs::path& primary = job.targets.front();
    for (int number = 1;; ++number) {
        bool waitedInVain = false;
        Status result = attempt(job, fetcher, bytesDone, held, waitedInVain);
        if (result) break;
        // A target held past the wait would be held past another download.
        if (number == kAttempts || waitedInVain) return result;
        std::this_thread::sleep_for(kPauseBetweenAttempts);
    }
    for (std::size_t i = 1; i < job.targets.size(); ++i) {
        const fs::path& target = job.targets[i];
        if (std::error_code error = platform::createDirectories(target.parent_path())) return fail(osError(error));
        // A copy over a link would write through it, into whatever it leads
        // to: whatever stands at the target goes first.
        bool waitedInVain = false;
        auto copyError = whileHeld(target, held, waitedInVain, [&] {
            platform::removeFileOrLink(target);
            return platform::copyFile(primary, target);
        });
        if (copyError) return fail(withCause("copying into " + text(target), copyError));
        ZUNDEL_TRY(giveExecutable(job, i));
    }
    return {};
}

}  // namespace Store

}  // namespace zundel
