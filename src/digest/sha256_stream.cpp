// sha256Of(std::istream&), in a file of its own: a program that never hashes a
// standard stream does not link the standard streams.
#include <istream>
#include <vector>

#include "digest/sha256.h"

namespace zundel {

Result<Sha256Digest> sha256Of(std::istream& in) {
    Sha256 hash;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        if (got > 0) hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    if (in.bad() || !in.eof()) return fail("the data could not be read");
    return hash.finish();
}

}  // namespace zundel
