#include "ui/assets.h"

#include <zlib.h>

#include <cstdlib>
#include <string>

namespace zundel::assets {

// The font's bytes as the build embedded them: gzip.
std::string_view uiFontGzip();

namespace {

// The embedded gzip stream inflated whole. Its size is the stream's last four
// bytes (little-endian), which the build wrote itself.
std::string inflateEmbedded(std::string_view packed) {
    std::string bytes;
    if (packed.size() >= 18) {
        const auto* tail = reinterpret_cast<const unsigned char*>(packed.data() + packed.size() - 4);
        bytes.resize(std::size_t{tail[0]} | std::size_t{tail[1]} << 8 | std::size_t{tail[2]} << 16 |
                     std::size_t{tail[3]} << 24);
    }
    z_stream stream{};
    bool whole = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK;
    if (whole) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        stream.avail_in = static_cast<uInt>(packed.size());
        stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
        stream.avail_out = static_cast<uInt>(bytes.size());
        whole = inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
        inflateEnd(&stream);
    }
    // The bytes were made by this build: a stream that does not inflate to
    // its stated size is a broken build, and the error path itself draws
    // with this font, so it cannot be reported through it.
    if (!whole) std::abort();
    return bytes;
}

}  // namespace

std::string_view uiFont() {
    static const std::string font = inflateEmbedded(uiFontGzip());
    return font;
}

}  // namespace zundel::assets
