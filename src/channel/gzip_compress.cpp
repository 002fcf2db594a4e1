// gzip compression, for the publisher and the tests: in a source file of its
// own, so that the program, which only decompresses, links none of zlib's
// compressor.
#include <zlib.h>

#include <algorithm>
#include <string>

#include "base/fatal.h"
#include "channel/tree_manifest.h"

namespace zundel {

namespace {

// zlib counts in 32-bit units; larger inputs are handed over in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

class Deflater {
public:
    explicit Deflater(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            fatal("zlib cannot start compressing");
        }
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
};

}  // namespace

std::string gzipCompress(std::string_view bytes, int level) {
    if (level < 1 || level > 9) fatal("gzip compression level " + std::to_string(level) + " is not 1 to 9");
    Deflater deflater(level);
    z_stream& stream = deflater.stream();
    std::string output(deflateBound(&stream, static_cast<uLong>(std::min(bytes.size(), kSlice))) + 64, '\0');
    std::size_t consumed = 0;
    std::size_t produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && consumed < bytes.size()) {
            const std::size_t slice = std::min(kSlice, bytes.size() - consumed);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + consumed));
            stream.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        if (produced == output.size()) output.resize(2 * output.size());
        const std::size_t room = std::min(kSlice, output.size() - produced);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        stream.avail_out = static_cast<uInt>(room);
        const int flush = consumed == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
        const int status = deflate(&stream, flush);
        produced += room - stream.avail_out;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) fatal("zlib failed while compressing");
    }
    output.resize(produced);
    return output;
}

}  // namespace zundel
