#include "platform/elf_file_version.h"

#include <cstring>
#include <limits>
#include <string>

namespace zundel::platform {

namespace {

// The parts of the ELF64 layout that are needed here.
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::uint16_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX
constexpr std::uint32_t kNoBits = 8;              // SHT_NOBITS: the section has no bytes in the file
// A sane bound on the number of sections, against files that claim billions.
constexpr std::uint64_t kMaxSections = 1 << 20;

std::uint64_t little(const unsigned char* bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

bool readSection(const ReadAt& read, std::uint64_t table, std::uint64_t entrySize, std::uint64_t index,
                 Section& section) {
    if (index > (std::numeric_limits<std::uint64_t>::max() - table) / entrySize) return false;
    unsigned char bytes[kSectionHeaderSize];
    if (!read(table + index * entrySize, bytes, sizeof bytes)) return false;
    section.name = static_cast<std::uint32_t>(little(bytes + 0, 4));
    section.type = static_cast<std::uint32_t>(little(bytes + 4, 4));
    section.offset = little(bytes + 24, 8);
    section.size = little(bytes + 32, 8);
    section.link = static_cast<std::uint32_t>(little(bytes + 40, 4));
    return true;
}

// Whether the name at `offset` of the string table is exactly `wanted`.
bool nameIs(const ReadAt& read, const Section& strings, std::uint32_t offset, std::string_view wanted) {
    std::uint64_t length = wanted.size() + 1;  // with its terminating zero
    if (offset >= strings.size || strings.size - offset < length) return false;
    if (strings.offset > std::numeric_limits<std::uint64_t>::max() - offset) return false;
    std::string name(length, '\0');
    if (!read(strings.offset + offset, name.data(), name.size())) return false;
    return name.compare(0, wanted.size(), wanted) == 0 && name.back() == '\0';
}

}  // namespace

std::optional<FileVersion> fileVersionFromElf(const ReadAt& read) {
    unsigned char header[kHeaderSize];
    if (!read(0, header, sizeof header)) return std::nullopt;
    if (std::memcmp(header, "\x7F" "ELF", 4) != 0) return std::nullopt;
    if (header[4] != 2 /* 64-bit */ || header[5] != 1 /* little-endian */) return std::nullopt;
    std::uint64_t table = little(header + 0x28, 8);
    std::uint64_t entrySize = little(header + 0x3A, 2);
    std::uint64_t count = little(header + 0x3C, 2);
    std::uint64_t namesIndex = little(header + 0x3E, 2);
    if (table == 0 || entrySize < kSectionHeaderSize) return std::nullopt;

    // With many sections, the real count and string-table index live in the
    // first section header.
    if (count == 0 || namesIndex == kExtendedIndex) {
        Section first;
        if (!readSection(read, table, entrySize, 0, first)) return std::nullopt;
        if (count == 0) count = first.size;
        if (namesIndex == kExtendedIndex) namesIndex = first.link;
    }
    if (count == 0 || count > kMaxSections || namesIndex >= count) return std::nullopt;

    Section names;
    if (!readSection(read, table, entrySize, namesIndex, names) || names.type == kNoBits) return std::nullopt;

    for (std::uint64_t index = 0; index < count; ++index) {
        Section section;
        if (!readSection(read, table, entrySize, index, section)) return std::nullopt;
        if (!nameIs(read, names, section.name, kVersionSectionName)) continue;
        constexpr std::size_t kPayload = 16 + 4 * 2;
        if (section.type == kNoBits || section.size < kPayload) return std::nullopt;
        unsigned char payload[kPayload];
        if (!read(section.offset, payload, sizeof payload)) return std::nullopt;
        if (std::memcmp(payload, kVersionMarker.data(), kVersionMarker.size()) != 0) return std::nullopt;
        FileVersion version;
        for (std::size_t i = 0; i < 4; ++i)
            version.parts[i] = static_cast<std::uint16_t>(little(payload + 16 + 2 * i, 2));
        return version;
    }
    return std::nullopt;
}

}  // namespace zundel::platform
