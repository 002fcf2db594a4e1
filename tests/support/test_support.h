// Small fixtures shared by the tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zundel::test {

// A fresh directory under the system's temporary directory, removed (with
// everything in it) when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or with nullopt removes) an environment variable for the lifetime of
// the object, then restores what was there before.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Points APPDATA (and HOME, USERPROFILE) at `base` for the object's lifetime,
// so that the per-user directory lies inside a test's own directory.
class ScopedProfile {
public:
    explicit ScopedProfile(const std::filesystem::path& base);

private:
    ScopedEnv appData_;
    ScopedEnv home_;
    ScopedEnv userProfile_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zundel::test
