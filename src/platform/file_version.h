// The file version that an executable carries: major, minor, build and
// revision, four 16-bit numbers.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>

namespace zundel::platform {

struct FileVersion {
    std::array<std::uint16_t, 4> parts{};  // major, minor, build, revision

    // Compares major first, then minor, build and revision.
    friend auto operator<=>(const FileVersion&, const FileVersion&) = default;
};

// The file version of the executable at `path`, read from the file itself:
// on Windows the fixed file version of its version resource, on Linux the
// numbers in its version section (see elf_file_version.h). (0, 0, 0, 0) when
// the file has no version that can be read.
FileVersion readFileVersion(const std::filesystem::path& path);

}  // namespace zundel::platform
