#include "publish/java_home_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/try.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "publish/archive_paths.h"

namespace zundel::publish {

namespace fs = std::filesystem;

namespace {

struct ArchiveReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReaderDeleter>;

// A file descriptor, closed when it goes.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    // Closes now: 0, or errno.
    int close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::string osError(int code) { return platform::errorText(std::error_code(code, std::system_category())); }

fs::path under(const fs::path& scratch, const std::vector<std::string>& components) {
    fs::path path = scratch;
    for (const std::string& component : components) path /= component;
    return path;
}

class Unpacker {
public:
    explicit Unpacker(fs::path scratch) : scratch_(std::move(scratch)) {}

    [[nodiscard]] Status run(archive* reader) {
        archive_entry* entry = nullptr;
        for (;;) {
            const int status = archive_read_next_header(reader, &entry);
            if (status == ARCHIVE_EOF) break;
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return fail(archiveError(reader));
            ZUNDEL_TRY(take(reader, entry));
        }
        if (top_.empty()) return fail("it holds nothing");
        // Links last, so that nothing is ever written through one.
        for (const auto& [components, target] : links_) {
            const fs::path path = under(scratch_, components);
            ZUNDEL_TRY(makeParent(archivePathText(components), path));
            if (::symlink(target.c_str(), path.c_str()) != 0) {
                return fail(Error(archivePathText(components)).because(errno == EEXIST ? "it appears twice" : osError(errno)));
            }
        }
        return {};
    }

    const std::string& top() const { return top_; }

private:
    static std::string archiveError(archive* reader) {
        const char* text = archive_error_string(reader);
        return text != nullptr ? text : "it cannot be read";
    }

    [[nodiscard]] Status take(archive* reader, archive_entry* entry) {
        const char* rawName = archive_entry_pathname(entry);
        auto components = ZUNDEL_TRY(archiveEntryComponents(rawName != nullptr ? rawName : ""));
        const std::string name = archivePathText(components);
        if (top_.empty()) top_ = components.front();
        if (components.front() != top_) {
            return fail(name + " lies outside the top directory " + top_ + " (a Java home archive holds one)");
        }
        // Nothing may go below a link, nor twice to one place.
        for (std::size_t length = 1; length <= components.size(); ++length) {
            const std::vector<std::string> prefix(components.begin(), components.begin() + length);
            if (linkPaths_.contains(prefix)) {
                return fail(length == components.size() ? name + " appears twice"
                                                        : name + " lies below the link " + archivePathText(prefix));
            }
        }
        const fs::path path = under(scratch_, components);
        if (const char* hardlink = archive_entry_hardlink(entry); hardlink != nullptr) {
            auto source = ZUNDEL_TRY(archiveEntryComponents(hardlink));
            if (source.front() != top_) return fail(name + " is a hard link to " + archivePathText(source) + ", outside " + top_);
            return copyEarlier(name, components, source);
        }
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            std::error_code error;
            fs::create_directories(path, error);
            if (error) return fail(Error(name).because(platform::errorText(error)));
            return {};
        }
        if (components.size() == 1) return fail(name + " is the archive's top but not a directory");
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            ZUNDEL_TRY(checkArchiveLink(components, target != nullptr ? target : ""));
            links_.emplace_back(components, target);
            linkPaths_.insert(components);
            return {};
        }
        if (type != AE_IFREG) return fail(name + " is neither a file, a directory nor a link");
        ZUNDEL_TRY(makeParent(name, path));
        const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
        OwnedFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (out.get() < 0) return fail(Error(name).because(errno == EEXIST ? "it appears twice" : osError(errno)));
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) break;
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return fail(Error(name).because(archiveError(reader)));
            if (::lseek(out.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
                return fail(Error(name).because(osError(errno)));
            }
            ZUNDEL_TRY(writeAll(name, out.get(), static_cast<const char*>(block), size));
        }
        // Holes at the end of a sparse entry.
        if (::ftruncate(out.get(), static_cast<off_t>(archive_entry_size(entry))) != 0) {
            return fail(Error(name).because(osError(errno)));
        }
        if (const int closed = out.close(); closed != 0) return fail(Error(name).because(osError(closed)));
        return {};
    }

    [[nodiscard]] static Status makeParent(const std::string& name, const fs::path& path) {
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error) return fail(Error(name).because(platform::errorText(error)));
        return {};
    }

    [[nodiscard]] static Status writeAll(const std::string& name, int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd, data, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                return fail(Error(name).because(osError(errno)));
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return {};
    }

    // A hard link: a copy of a regular file the archive gave before.
    [[nodiscard]] Status copyEarlier(const std::string& name, const std::vector<std::string>& components,
                                     const std::vector<std::string>& source) {
        const fs::path from = under(scratch_, source);
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(from, error)) || linkPaths_.contains(source)) {
            return fail(name + " is a hard link to " + archivePathText(source) + ", which is no file given before it");
        }
        const fs::path to = under(scratch_, components);
        ZUNDEL_TRY(makeParent(name, to));
        fs::copy_file(from, to, fs::copy_options::none, error);
        if (error) {
            return fail(Error(name).because(error == std::errc::file_exists ? "it appears twice"
                                                                             : platform::errorText(error)));
        }
        return {};
    }

    fs::path scratch_;
    std::string top_;
    std::vector<std::pair<std::vector<std::string>, std::string>> links_;
    std::set<std::vector<std::string>> linkPaths_;
};

bool endsWith(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

bool isJavaHomeArchive(const fs::path& path) {
    const std::string name = path.filename().string();
    std::error_code error;
    return (endsWith(name, ".tar.gz") || endsWith(name, ".tgz") || endsWith(name, ".zip")) &&
           fs::is_regular_file(path, error);
}

UnpackedJavaHome::~UnpackedJavaHome() {
    if (scratch_.empty()) return;
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

UnpackedJavaHome::UnpackedJavaHome(UnpackedJavaHome&& other) noexcept
    : scratch_(std::exchange(other.scratch_, {})), top_(std::move(other.top_)) {}

Result<UnpackedJavaHome> unpackJavaHome(const fs::path& archivePath) {
    const std::string context = "unpacking " + platform::pathText(archivePath);
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "zundel-publish-XXXXXX").string();
    if (error) return fail(Error(context).because(platform::errorText(error)));
    if (::mkdtemp(pattern.data()) == nullptr) return fail(Error(context).because(osError(errno)));
    // Removed again, whatever happens below.
    UnpackedJavaHome scratch(pattern, "");

    ArchiveReader reader(archive_read_new());
    if (!reader) return fail(Error(context).because("out of memory"));
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
        const char* text = archive_error_string(reader.get());
        return fail(Error(context).because(text != nullptr ? text : "it cannot be opened"));
    }
    Unpacker unpacker(pattern);
    ZUNDEL_TRY_CONTEXT(unpacker.run(reader.get()), context);
    return UnpackedJavaHome(scratch.release(), unpacker.top());
}

}  // namespace zundel::publish
