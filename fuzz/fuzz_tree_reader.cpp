// The plain reader of tree manifest texts against the full one: for any UTF-8
// text the plain reader accepts, the full reader reads it too and gives the
// same records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channel/tree_reader.h"
#include "formats/utf8.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zundel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Both read text that is known to be UTF-8, as the tree manifest's reading does.
    if (!checkUtf8(text)) return 0;
    treeReader::RawTree plain;
    if (!treeReader::readPlainTree(text, plain)) return 0;
    treeReader::RawTree full;
    const Status read = treeReader::readTreeEvents(text, full);
    if (!read) FUZZ_CHECK_EQ(fuzz::chainOf(read.error()), std::string("(read)"));
    FUZZ_CHECK(plain == full);
    return 0;
}
