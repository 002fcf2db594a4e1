// POSIX (Linux) implementations of the small platform services.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/known_folder.h"
#include "platform/process_exit.h"
#include "platform/self.h"
#include "platform/text.h"

namespace zundel::platform {

namespace {

// Wraps POSIX calls for the environment, files, the clock, user folders and standard error,
// reporting failure by a false or empty result where there is one to give. getEnv is the base for
// getEnvPath and knownFolder, and utf8SequenceLength decides for pathText which bytes can be kept.
// UniqueFd closes the descriptor of appendShared on every way out.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not valid.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    // Plain char may be signed, and then bytes from 0x80 up would compare as negative numbers.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t length;
    // Bounds for the second byte only, narrowed below for four lead bytes: 0xE0 and 0xF0 would
    // otherwise allow overlong forms, 0xED surrogates, and 0xF4 values above U+10FFFF. So E2 82 AC
    // gives 3, but ED A0 80 gives 0.
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would run past the end of a sequence that is cut
    // short.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

void failFast() { std::abort(); }

std::optional<std::string> getEnv(std::string_view name) {
    // The copy supplies the terminating NUL that a string_view need not have.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> getEnvPath(std::string_view name) {
    auto value = getEnv(name);
    if (!value) return std::nullopt;
    // The bytes are taken as they are, so a value that is not valid UTF-8 still names the same
    // file.
    return std::filesystem::path(std::move(*value));
}

bool setEnv(std::string_view name, std::string_view value) {
    return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

bool unsetEnv(std::string_view name) { return ::unsetenv(std::string(name).c_str()) == 0; }

bool appendShared(const std::filesystem::path& path, std::string_view bytes) {
    // O_APPEND makes the kernel place each write at the current end of the file, whatever other
    // writers have added since the open.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) return false;
    ssize_t written;
    do {
        written = ::write(fd.get(), bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    // A short write counts as failure, though the bytes already written stay in the file.
    return written == static_cast<ssize_t>(bytes.size());
}

std::string errorText(const std::error_code& error) {
    // Only these two categories carry system error numbers; errors made from std::errc are in the
    // generic one.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return error.message() + " (os error " + std::to_string(error.value()) + ")";
    return error.message();
}

std::string pathText(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t length = utf8SequenceLength(raw, i);
        // Each invalid byte becomes one U+FFFD and the scan resumes at the next byte, so the
        // result is for display and may not lead back to the file.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(raw, i, length);
            i += length;
        }
    }
    return out;
}

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::int64_t systemTimeNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The cast comes first so that the multiplication is done in 64 bits.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::optional<std::filesystem::path> knownFolder(KnownFolder folder) {
    auto home = getEnv("HOME");
    auto nonEmptyAbsolute = [](const std::optional<std::string>& v) {
        return v && !v->empty() && (*v)[0] == '/';
    };
    if (folder == KnownFolder::Programs) {
        auto dataHome = getEnv("XDG_DATA_HOME");
        // HOME is not needed when XDG_DATA_HOME is absolute; a relative or empty value counts as
        // unset.
        if (nonEmptyAbsolute(dataHome)) return std::filesystem::path(*dataHome) / "applications";
        if (!nonEmptyAbsolute(home)) return std::nullopt;
        return std::filesystem::path(*home) / ".local/share/applications";
    }
    // From here on home holds an absolute path, which the dereferences below rely on.
    if (!nonEmptyAbsolute(home)) return std::nullopt;
    // The desktop directory as the user's XDG user-dirs file names it.
    auto configHome = getEnv("XDG_CONFIG_HOME");
    std::filesystem::path config = nonEmptyAbsolute(configHome) ? std::filesystem::path(*configHome)
                                                                : std::filesystem::path(*home) / ".config";
    std::ifstream dirs(config / "user-dirs.dirs");
    std::string line;
    // If the file cannot be opened, the first getline fails and the default at the end applies.
    while (std::getline(dirs, line)) {
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
        // The size test keeps the key's own opening quote from passing as the closing one, which
        // would make the length below wrap around.
        if (line.rfind(kKey, 0) != 0 || line.size() < kKey.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
        // With HOME=/home/u, the value $HOME/Desk becomes /home/u/Desk; 5 is the length of
        // "$HOME".
        if (value.rfind("$HOME", 0) == 0) value = *home + value.substr(5);
        if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
    }
    return std::filesystem::path(*home) / "Desktop";
}

void writeStderr(std::string_view text) {
    // One write may take only part of the text, so the loop goes on with the rest; an error other
    // than an interruption drops what is left.
    while (!text.empty()) {
        ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::optional<std::filesystem::path> executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

}  // namespace zundel::platform
