// How the Linux edition carries its file version: an ELF section named
// ".zundel.version" that holds a 16-byte marker followed by the four numbers
// as little-endian 16-bit values. The build adds the section to each
// executable (cmake/executable_resources.cmake); this reads it back from any
// file, without loading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/file_version.h"

namespace zundel::platform {

inline constexpr std::string_view kVersionSectionName = ".zundel.version";
// Sixteen bytes: the text and two zero bytes.
inline constexpr std::string_view kVersionMarker{"zundel-version\0\0", 16};

// Reads `size` bytes at `offset` of the file into `buffer`; false when the
// file ends before or cannot be read.
using ReadAt = std::function<bool(std::uint64_t offset, void* buffer, std::size_t size)>;

// The version from the section of a 64-bit little-endian ELF file; nothing
// when the file is not one, has no such section, or the section is malformed.
// Every offset and size in the file is checked before it is used.
std::optional<FileVersion> fileVersionFromElf(const ReadAt& read);

}  // namespace zundel::platform
