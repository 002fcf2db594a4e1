// hash-files and fetch: the floors under the check and the install, the least
// each can do with the same SHA-256 and the same libcurl, for systems without
// openssl or curl (the Windows edition under Wine).
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "curl_tls.h"
#include "digest/sha256.h"
#include "platform/tree_files.h"
#include "tool/commands.h"

namespace zundel::bench_tool {

namespace {

// Lists `directory` and every directory below it once each, links not
// followed; how many entries there were.
std::size_t walkTree(const fs::path& directory) {
    std::error_code error;
    const auto items = platform::listDirectory(directory, error);
    std::size_t count = items.size();
    for (const auto& item : items) {
        if (item.directoryNotLink) count += walkTree(item.path);
    }
    return count;
}

// One transfer slot, used for one object after another. libcurl is given the address of the struct
// and of its error buffer, so it must not move or go while its handle is in use; url and target
// stay set for the messages when a transfer fails.
struct Download {
    CURL* easy = nullptr;
    std::FILE* file = nullptr;
    std::string url;
    fs::path target;
    char error[CURL_ERROR_SIZE] = {};
};

// Where the object of `entry` is, by its digest under `base`.
std::string objectUrl(const std::string& base, const FileEntry& entry) {
    // Nothing is put between base and the digest, so base must end with its own slash: a digest
    // starting ab12 is fetched from base followed by ab/ab12 and so on.
    const std::string hex = entry.digest.toHex();
    return base + hex.substr(0, 2) + "/" + hex;
}

std::size_t writeDownload(char* data, std::size_t size, std::size_t count, void* into) {
    // fwrite counts whole items, so the product is the bytes taken. A full disk gives fewer than
    // libcurl offered, and it then ends the transfer with a write error.
    return std::fwrite(data, size, count, static_cast<Download*>(into)->file) * size;
}

// The objects on `threads` threads, each with one handle whose connection
// it reuses, taking the next object from a shared counter: the
// synchronisation's own shape, without its checks, staging or hashing.
double fetchOnThreads(const std::vector<FileEntry>& entries, const fs::path& root, const std::string& base,
                      curl_blob& roots, std::size_t threads) {
    // Each fetch-and-add hands an index to one thread only. With 3 entries and 2 threads, 0, 1 and
    // 2 are handed out, then 3 and 4 end the two loops.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> running;
    const auto start = Clock::now();
    for (std::size_t t = 0; t < std::min(threads, entries.size()); ++t) {
        // The lambda borrows the function's locals and parameters, which works because every
        // thread is joined before the return.
        running.emplace_back([&] {
            Download download;
            download.easy = curl_easy_init();
            useProgramTlsSettings(download.easy, &roots);
            curl_easy_setopt(download.easy, CURLOPT_ERRORBUFFER, download.error);
            curl_easy_setopt(download.easy, CURLOPT_WRITEFUNCTION, &writeDownload);
            curl_easy_setopt(download.easy, CURLOPT_WRITEDATA, &download);
            for (std::size_t i; (i = next++) < entries.size();) {
                const FileEntry& entry = entries[i];
                download.url = objectUrl(base, entry);
                download.target = root / fs::path(entry.path);
                std::error_code ignored;
                fs::create_directories(download.target.parent_path(), ignored);
                download.file = openFile(download.target, true);
                if (download.file == nullptr) die("cannot write " + entry.path);
                // Only the URL changes from one object to the next; the other options stay on the
                // handle, and so does its open connection.
                curl_easy_setopt(download.easy, CURLOPT_URL, download.url.c_str());
                const CURLcode code = curl_easy_perform(download.easy);
                // fclose writes out what stdio still buffers, so a disk error may appear only
                // here. The file is closed whatever the transfer's result, and a failed transfer
                // is then reported first.
                const bool written = std::fclose(download.file) == 0;
                if (code != CURLE_OK)
                    die("fetching " + download.url + ": " +
                        (*download.error != '\0' ? download.error : curl_easy_strerror(code)));
                if (!written) die("cannot write " + download.target.string());
            }
            curl_easy_cleanup(download.easy);
        });
    }
    for (auto& thread : running) thread.join();
    return msSince(start);
}

}  // namespace

int hashFiles(const Arguments& arguments) {
    const auto entries = readList(arguments.get("list"));
    const fs::path root = arguments.get("root");
    std::vector<char> buffer(64 * 1024);
    std::uint64_t bytes = 0;
    const auto start = Clock::now();
    // The walk is inside the timed part. It counts directories as well (a tree holding only
    // bin/java gives 2), so this test catches a listing that is too short but not one missing file
    // made up for by a directory; opening each file below does that.
    if (arguments.number("walk", 0) != 0) {
        const std::size_t listed = walkTree(root);
        if (listed < entries.size()) die("the tree has fewer entries than the list");
    }
    for (const auto& entry : entries) {
        std::FILE* file = openFile(root / fs::path(entry.path), false);
        if (file == nullptr) die("cannot open " + entry.path);
        Sha256 digest;
        std::size_t got = 0;
        // fread gives 0 both at the end of the file and on an error; ferror tells them apart and
        // has to be asked before fclose ends the stream.
        while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
            digest.update(std::string_view(buffer.data(), got));
            bytes += got;
        }
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) die("cannot read " + entry.path);
        if (digest.finish() != entry.digest) die(entry.path + " differs from the list");
    }
    std::printf("files=%zu\nbytes=%" PRIu64 "\nms=%.1f\n", entries.size(), bytes, msSince(start));
    return 0;
}

int fetchObjects(const Arguments& arguments) {
    const auto entries = readList(arguments.get("list"));
    const fs::path root = arguments.get("root");
    const std::string base = arguments.get("base");
    std::string roots = readFile(arguments.get("roots"));
    // With 0 there would be no slot to take an object, and the loop below would turn without end.
    const std::size_t parallel = static_cast<std::size_t>(std::max<std::uint64_t>(1, arguments.number("parallel", 8)));
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) die("libcurl cannot start");
    // NOCOPY makes libcurl read the certificates straight from roots, so that string must stay
    // unchanged until the last handle is done with it.
    curl_blob blob{roots.data(), roots.size(), CURL_BLOB_NOCOPY};
    if (const std::uint64_t threads = arguments.number("threads", 0); threads > 0) {
        std::uint64_t total = 0;
        for (const auto& entry : entries) total += entry.size;
        const double ms = fetchOnThreads(entries, root, base, blob, static_cast<std::size_t>(threads));
        std::printf("files=%zu\nbytes=%" PRIu64 "\nfetch_ms=%.1f\n", entries.size(), total, ms);
        return 0;
    }
    CURLM* multi = curl_multi_init();
    // Transfers on one handle each, reused for the next object, so that the
    // connections are too.
    std::vector<std::unique_ptr<Download>> slots;
    // slots owns the downloads and idle only points at those without a transfer. The unique_ptr
    // keeps each address fixed while slots grows, as libcurl holds it.
    std::vector<Download*> idle;
    for (std::size_t i = 0; i < std::min(parallel, entries.size()); ++i) {
        auto download = std::make_unique<Download>();
        download->easy = curl_easy_init();
        CURL* easy = download->easy;
        useProgramTlsSettings(easy, &blob);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, download->error);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeDownload);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, download.get());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, download.get());
        idle.push_back(download.get());
        slots.push_back(std::move(download));
    }
    std::uint64_t bytes = 0;
    std::size_t next = 0, running = 0;
    const auto start = Clock::now();
    // With 3 entries and 2 slots, objects 0 and 1 start, the first to finish frees its slot for
    // object 2, and the loop ends once next is 3 and running is back to 0.
    while (next < entries.size() || running > 0) {
        while (next < entries.size() && !idle.empty()) {
            Download* download = idle.back();
            idle.pop_back();
            const FileEntry& entry = entries[next++];
            download->url = objectUrl(base, entry);
            download->target = root / fs::path(entry.path);
            fs::create_directories(download->target.parent_path());
            download->file = openFile(download->target, true);
            if (download->file == nullptr) die("cannot write " + entry.path);
            curl_easy_setopt(download->easy, CURLOPT_URL, download->url.c_str());
            curl_multi_add_handle(multi, download->easy);
            ++running;
            bytes += entry.size;
        }
        int active = 0;
        if (curl_multi_perform(multi, &active) != CURLM_OK) die("libcurl's transfers failed");
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Download* download = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &download);
            // The message belongs to the multi handle and is gone once the easy handle is removed,
            // so the result is copied first. The removal is what allows the same handle to be
            // added again for its next object.
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(multi, download->easy);
            const bool written = std::fclose(download->file) == 0;
            download->file = nullptr;
            if (code != CURLE_OK)
                die("fetching " + download->url + ": " + (*download->error != '\0' ? download->error : curl_easy_strerror(code)));
            if (!written) die("cannot write " + download->target.string());
            --running;
            idle.push_back(download);
        }
        // Sleeps until a connection has something to do, 100 ms at most, rather than spinning.
        if (running > 0 && curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK) die("libcurl cannot wait");
    }
    const double ms = msSince(start);
    for (auto& download : slots) curl_easy_cleanup(download->easy);
    curl_multi_cleanup(multi);
    std::printf("files=%zu\nbytes=%" PRIu64 "\nfetch_ms=%.1f\n", entries.size(), bytes, ms);
    return 0;
}

}  // namespace zundel::bench_tool
