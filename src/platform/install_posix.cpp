// Linux: the own arguments, the embedded file version, desktop entries and
// the removal of the installed directory. There is no registry and no earlier
// edition to remove on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <limits>

#include "platform/desktop_entry.h"
#include "platform/elf_file_version.h"
#include "platform/file_version.h"
#include "platform/installation.h"
#include "platform/own_arguments.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/tree_files.h"

namespace zundel::platform {

namespace {

// glibc hands every initialisation function of the executable the program's
// argc and argv; they are kept here exactly as the process received them.
int gArgumentCount = 0;
char** gArguments = nullptr;

void keepArguments(int argc, char** argv, char**) {
    gArgumentCount = argc;
    gArguments = argv;
}

[[gnu::used, gnu::section(".init_array")]] void (*const kKeepArguments)(int, char**, char**) = &keepArguments;

// The raw arguments without the program path; read from /proc when the
// initialisation function did not run (a C library other than glibc).
std::vector<std::string> rawArguments() {
    std::vector<std::string> arguments;
    if (gArguments != nullptr) {
        for (int i = 1; i < gArgumentCount && gArguments[i] != nullptr; ++i) arguments.emplace_back(gArguments[i]);
        return arguments;
    }
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string item;
    bool first = true;
    while (std::getline(in, item, '\0')) {
        if (!first) arguments.push_back(item);
        first = false;
    }
    return arguments;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool preadAll(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
        ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<OwnArgument> ownArguments() {
    std::vector<OwnArgument> arguments;
    for (auto& raw : rawArguments()) {
        std::string text = pathText(std::filesystem::path(raw));
        bool valid = text == raw;
        arguments.push_back({std::move(text), valid});
    }
    return arguments;
}

std::error_code startWithOwnArguments(const std::filesystem::path& program, std::string_view name,
                                      std::string_view value) {
    Environment environment;
    for (auto& variable : currentEnvironment())
        if (!sameVariableName(variable.name, name)) environment.push_back(std::move(variable));
    environment.push_back({std::string(name), std::string(value)});
    return startDetached(program, rawArguments(), environment);
}

FileVersion readFileVersion(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return {};
    auto version = fileVersionFromElf([&fd](std::uint64_t offset, void* buffer, std::size_t size) {
        return preadAll(fd.get(), offset, buffer, size);
    });
    return version.value_or(FileVersion{});
}

std::string_view shortcutExtension() { return ".desktop"; }

void createShortcut(const std::filesystem::path& link, const std::filesystem::path& target,
                    const std::filesystem::path& workingDirectory, const ShortcutLabel& label) {
    std::error_code error;
    if (!std::filesystem::is_directory(link.parent_path(), error)) return;
    std::string text = desktopEntryText(label.name, target.native(), workingDirectory.native(), label.windowClass);
    auto file = OutputFile::create(link, error);
    if (!file || file->write(text) || file->close()) return;
    // Desktop environments start entries on the desktop only when they are
    // executable.
    makeExecutable(link);
}

void writeCurrentUserKey(std::string_view, const std::vector<RegistryValue>&) {}

void deleteCurrentUserKeyTree(std::string_view) {}

void startMsiRemoval(std::string_view) {}

void removeDirectoryAfterExit(const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

}  // namespace zundel::platform
