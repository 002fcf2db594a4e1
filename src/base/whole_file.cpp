/*
 * Reads a file in chunks, and writes one through a sibling staging file that takes the target's
 * place only after write and close have both succeeded.
 */
#include "base/whole_file.h"

#include "platform/error_text.h"
#include "platform/tree_files.h"

namespace zundel {

namespace fs = std::filesystem;
using platform::errorText;

Result<std::string> readWholeFile(const fs::path& path) {
    std::error_code error;
    auto file = platform::InputFile::open(path, error);
    if (!file) return fail(errorText(error));
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = file->read(buffer, sizeof buffer, error);
        // Checked before the count, so that a failed read is not taken for the end of the file.
        if (error) return fail(errorText(error));
        if (got == 0) return content;
        content.append(buffer, got);
    }
}

Status writeWholeFile(const fs::path& path, std::string_view bytes) {
    fs::path::string_type staging = path.native();
    staging += fs::path(".new").native();
    const fs::path stagingPath(std::move(staging));
    std::error_code error;
    auto file = platform::OutputFile::create(stagingPath, error);
    if (!file) return fail(errorText(error));
    error = file->write(bytes);
    if (!error) error = file->close();
    // Lets go of the file before the rename or the removal, which Windows can refuse while a
    // handle is open.
    file.reset();
    if (!error) error = platform::replaceFile(stagingPath, path);
    if (error) {
        platform::removeFileOrLink(stagingPath);
        return fail(errorText(error));
    }
    return {};
}

}  // namespace zundel
