// The tree manifest: every file of a Java runtime with its digest and size, and
// a version number for the whole tree. It is published gzip-compressed; its
// signature covers the decompressed text and is checked between the two steps
// below (decompress, verifyDocument, parse).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "channel/channel_manifest.h"

namespace zundel {

// The decompressed text must be shorter than this (64 MiB).
inline constexpr std::size_t kTreeManifestLimit = 67108864;

struct TreeManifest {
    std::int64_t version = 0;
    // Sorted by the bytes of their paths.
    std::vector<FileEntry> files;

    // The text inside "manifest.json.gz". Fails with "the tree manifest is not
    // gzip" over the decoder's description when the data is not a complete,
    // intact gzip stream, and with "the tree manifest is too large" once
    // kTreeManifestLimit bytes have come out (nothing further is decompressed).
    // Several gzip members one after another give their texts one after
    // another; anything after a member that is not another member is refused.
    [[nodiscard]] static Result<std::string> decompress(std::string_view gzip);

    // Reads decompressed text whose signature has been verified. The first
    // failure is returned; of several faulty entries, the one whose path comes
    // first in byte order is reported. A path given twice keeps its last entry.
    [[nodiscard]] static Result<TreeManifest> parse(std::string_view bytes);
};

// One gzip member holding `bytes`, compressed at zlib `level` (1 fastest, 9
// smallest). For publishing and tests.
std::string gzipCompress(std::string_view bytes, int level = 9);

}  // namespace zundel
