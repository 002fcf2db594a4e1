#include "base/embedded_gzip.h"

#include <zlib.h>

#include <cstddef>

namespace zundel {

std::optional<std::string> inflateEmbeddedGzip(std::string_view packed) {
    // The smallest gzip member: a 10-byte header, an empty deflate block and
    // the 8-byte trailer.
    if (packed.size() < 18) return std::nullopt;
    const auto* tail = reinterpret_cast<const unsigned char*>(packed.data() + packed.size() - 4);
    const std::size_t length = std::size_t{tail[0]} | std::size_t{tail[1]} << 8 | std::size_t{tail[2]} << 16 |
                               std::size_t{tail[3]} << 24;
    // Deflate makes at most 1032 bytes of one: a larger length is not the
    // member's (and is not worth allocating).
    if (length / 1032 > packed.size()) return std::nullopt;
    std::string bytes(length, '\0');
    z_stream stream{};
    // 16 + MAX_WBITS: the gzip wrapper, whose CRC-32 and length zlib checks.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = static_cast<uInt>(bytes.size());
    const bool whole = inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) return std::nullopt;
    return bytes;
}

}  // namespace zundel
