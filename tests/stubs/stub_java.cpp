/*
 * Writes an Observation to disk as a record: it picks the target, writes the items in their given
 * order to a temporary file beside it, then renames that. The result serves as the exit status, 3
 * for a failed write and 4 for a failed rename.
 */
#include "stubs/stub_java.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace zundel::stub {

int writeRecord(const Observation& observation) {
    std::filesystem::path target;
    if (const char* named = std::getenv("ZUNDEL_STUB_JAVA_RECORD"); named != nullptr && *named != '\0')
        target = std::filesystem::path(named);
    else
        target = observation.self.native() + std::filesystem::path(".record").native();
    std::filesystem::path temporary = target.native() + std::filesystem::path(".tmp").native();
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& [tag, text] : observation.items)
            out << tag << ' ' << text.size() << '\n' << text << '\n';
        out << "end 0\n\n";
        // Flushing here brings out write errors before the rename can publish the record.
        if (!out.flush()) return 3;
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    return error ? 4 : 0;
}

}  // namespace zundel::stub
