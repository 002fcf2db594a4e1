/*
 * Helpers that give a test its own directory, environment and files. TempDir, ScopedEnv and
 * ScopedProfile make their change on construction and undo it on destruction, so the effect lasts
 * exactly as long as the object. readFile and writeFile move whole files as raw bytes, without
 * line-end conversion.
 */
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/env.h"
#include "platform/text.h"

namespace zundel::test {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("zundel-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        // False means the name is already taken, so another is tried; other errors throw from
        // here.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Undo read-only bits that a test may have set, so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Runs before the iterator moves on, so a directory is made accessible before the walk
        // enters it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

// The old value is read before the change. A value of nullopt removes the variable, which is not
// the same as setting it to an empty string.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), saved_(platform::getEnv(name_)) {
    if (value) {
        platform::setEnv(name_, *value);
    } else {
        platform::unsetEnv(name_);
    }
}

ScopedEnv::~ScopedEnv() {
    // A variable that was unset before is removed again, not left empty.
    if (saved_) {
        platform::setEnv(name_, *saved_);
    } else {
        platform::unsetEnv(name_);
    }
}

// All three variables point at the same directory, so code looking up the user's folder by any of
// them lands in base.
ScopedProfile::ScopedProfile(const std::filesystem::path& base)
    : appData_("APPDATA", platform::pathText(base)),
      home_("HOME", platform::pathText(base)),
      userProfile_("USERPROFILE", platform::pathText(base)) {}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zundel::test
