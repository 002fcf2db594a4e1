// Reading the Linux edition's file version from ELF files: small files made
// here, each broken in one way, and randomly damaged ones that must never be
// read out of bounds (the sanitizers watch) nor take long.
#include "platform/elf_file_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace zundel {
namespace {

using platform::FileVersion;
using platform::fileVersionFromElf;

void put(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t size) {
    if (bytes.size() < at + size) bytes.resize(at + size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A minimal ELF64 file: header, three sections (null, the version section,
// the section-name table) and their contents.
struct ElfBuilder {
    std::string sectionName = ".zundel.version";
    std::string payload = std::string("zundel-version\0\0", 16) + std::string("\x01\x00\x02\x00\x03\x00\x04\x01", 8);
    std::uint32_t payloadType = 1;  // PROGBITS

    std::string build() const {
        std::string names = std::string("\0", 1) + sectionName + '\0' + ".shstrtab" + '\0';
        std::string bytes(64, '\0');
        std::memcpy(bytes.data(), "\x7F" "ELF\x02\x01\x01", 7);
        std::size_t payloadAt = 64;
        std::size_t namesAt = payloadAt + payload.size();
        std::size_t tableAt = (namesAt + names.size() + 7) / 8 * 8;
        bytes += payload;
        bytes += names;
        bytes.resize(tableAt + 3 * 64, '\0');
        put(bytes, 0x28, tableAt, 8);  // e_shoff
        put(bytes, 0x3A, 64, 2);       // e_shentsize
        put(bytes, 0x3C, 3, 2);        // e_shnum
        put(bytes, 0x3E, 2, 2);        // e_shstrndx
        auto section = [&](std::size_t index, std::uint32_t name, std::uint32_t type, std::uint64_t offset,
                           std::uint64_t size) {
            std::size_t at = tableAt + index * 64;
            put(bytes, at, name, 4);
            put(bytes, at + 4, type, 4);
            put(bytes, at + 24, offset, 8);
            put(bytes, at + 32, size, 8);
        };
        section(0, 0, 0, 0, 0);
        section(1, 1, payloadType, payloadAt, payload.size());
        section(2, static_cast<std::uint32_t>(1 + sectionName.size() + 1), 3 /* STRTAB */, namesAt, names.size());
        return bytes;
    }
};

std::optional<FileVersion> readFrom(const std::string& bytes) {
    return fileVersionFromElf([&bytes](std::uint64_t offset, void* buffer, std::size_t size) {
        if (offset > bytes.size() || bytes.size() - offset < size) return false;
        std::memcpy(buffer, bytes.data() + offset, size);
        return true;
    });
}

TEST(ElfFileVersion, ReadsTheSection) {
    auto version = readFrom(ElfBuilder{}.build());
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, (FileVersion{{1, 2, 3, 0x0104}}));  // little-endian numbers
}

TEST(ElfFileVersion, EachDefectGivesNothing) {
    // A defect made while building, or made to the finished bytes.
    using BuilderChange = std::function<void(ElfBuilder&)>;
    using FileChange = std::function<void(std::string&)>;
    struct Case {
        const char* what;
        BuilderChange builder;
        FileChange file;
    };
    // The version section's entry in the section table (the second of three, at the end).
    auto entry = [](const std::string& f) { return f.size() - 3 * 64 + 64; };
    const std::vector<Case> cases = {
        {"another section name", [](ElfBuilder& b) { b.sectionName = ".zundel.versions"; }, nullptr},
        {"a shorter name", [](ElfBuilder& b) { b.sectionName = ".zundel.versio"; }, nullptr},
        {"a wrong marker", [](ElfBuilder& b) { b.payload[0] = 'Z'; }, nullptr},
        {"a marker without its zero bytes", [](ElfBuilder& b) { b.payload[15] = 'x'; }, nullptr},
        {"a payload too short", [](ElfBuilder& b) { b.payload.resize(23); }, nullptr},
        {"no bytes in the file", [](ElfBuilder& b) { b.payloadType = 8; }, nullptr},
        {"not ELF", nullptr, [](std::string& f) { f[1] = 'X'; }},
        {"32-bit", nullptr, [](std::string& f) { f[4] = 1; }},
        {"big-endian", nullptr, [](std::string& f) { f[5] = 2; }},
        {"section table beyond the end", nullptr, [](std::string& f) { put(f, 0x28, f.size(), 8); }},
        {"section table at an overflowing offset", nullptr, [](std::string& f) { put(f, 0x28, ~0ull - 8, 8); }},
        {"no section table", nullptr, [](std::string& f) { put(f, 0x28, 0, 8); }},
        {"short section entries", nullptr, [](std::string& f) { put(f, 0x3A, 40, 2); }},
        {"name table index out of range", nullptr, [](std::string& f) { put(f, 0x3E, 3, 2); }},
        {"payload offset beyond the end", nullptr, [&](std::string& f) { put(f, entry(f) + 24, f.size() + 1, 8); }},
        {"payload offset that overflows", nullptr, [&](std::string& f) { put(f, entry(f) + 24, ~0ull - 4, 8); }},
        {"name offset beyond its table", nullptr, [&](std::string& f) { put(f, entry(f), 9999, 4); }},
        {"name offset that overflows", nullptr, [&](std::string& f) { put(f, entry(f), 0xFFFFFFFF, 4); }},
        {"cut before the end of the section table", nullptr, [](std::string& f) { f.resize(f.size() - 1); }},
        {"only the header", nullptr, [](std::string& f) { f.resize(64); }},
        {"less than a header", nullptr, [](std::string& f) { f.resize(63); }},
        {"empty", nullptr, [](std::string& f) { f.clear(); }},
    };
    ASSERT_TRUE(readFrom(ElfBuilder{}.build()));
    for (const auto& c : cases) {
        ElfBuilder builder;
        if (c.builder) c.builder(builder);
        std::string file = builder.build();
        if (c.file) c.file(file);
        EXPECT_FALSE(readFrom(file)) << c.what;
    }
}

TEST(ElfFileVersion, ExtendedSectionCountInTheFirstEntry) {
    std::string file = ElfBuilder{}.build();
    std::size_t table = file.size() - 3 * 64;
    put(file, 0x3C, 0, 2);           // e_shnum = 0: the count is in section 0's size
    put(file, table + 32, 3, 8);
    put(file, 0x3E, 0xFFFF, 2);      // SHN_XINDEX: the index is in section 0's link
    put(file, table + 40, 2, 4);
    ASSERT_TRUE(readFrom(file));
    put(file, table + 32, 1ull << 40, 8);  // an absurd count is refused, not walked
    EXPECT_FALSE(readFrom(file));
}

TEST(ElfFileVersion, RandomDamageNeverReadsOutOfBounds) {
    const std::string good = ElfBuilder{}.build();
    std::mt19937 random(20240917);
    std::uniform_int_distribution<std::size_t> position(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> count(1, 8);
    int stillRead = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string file = good;
        for (int n = count(random); n > 0; --n) file[position(random)] = static_cast<char>(byte(random));
        if (round % 4 == 0) file.resize(position(random));
        // Every read the parser asks for is checked against the buffer by
        // readFrom; the sanitizers catch anything else.
        if (readFrom(file)) ++stillRead;
    }
    // Damage that misses the parts that matter leaves the version readable.
    EXPECT_GT(stillRead, 0);
}

}  // namespace
}  // namespace zundel
