// A file held open as a running program holds its own files (the launcher's
// Java process its jars): for reading, letting others read it but neither
// write nor delete nor rename over it. Only Windows has such an opening.
#pragma once

#include <filesystem>
#include <memory>

namespace zundel::test {

class HeldFile {
public:
    virtual ~HeldFile() = default;
    // The file held until the object goes; nothing where the system cannot
    // hold a file that way (Linux) or the file cannot be opened.
    static std::unique_ptr<HeldFile> open(const std::filesystem::path& path);
};

}  // namespace zundel::test
