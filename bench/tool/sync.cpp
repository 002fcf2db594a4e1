// check and install: the synchronisation (syncTree) as the update worker runs it.
#include <cinttypes>
#include <cstdio>

#include "board/status_board.h"
#include "store/sync.h"
#include "tool/commands.h"

namespace zundel::bench_tool {

// The list is read and its sizes summed before the clock starts. The printed byte count is
// therefore the total listed, not the amount downloaded.
int sync(const Arguments& arguments, std::string_view baseUrl) {
    const auto entries = readList(arguments.get("list"));
    std::uint64_t bytes = 0;
    for (const auto& entry : entries) bytes += entry.size;
    StatusBoard board = StatusBoard::create(RedrawNotifier());
    SyncSettings settings;
    // The settings' own default serves as the fallback, so leaving out --threads changes nothing.
    settings.maxThreads = static_cast<std::size_t>(arguments.number("threads", settings.maxThreads));
    const auto start = Clock::now();
    auto synced = syncTree(entries, fs::path(arguments.get("root")), baseUrl, ObjectAddressing::ByDigest,
                           "bench", board, settings);
    // Taken before the result is examined, so error handling and printing stay outside the
    // measured time.
    const double ms = msSince(start);
    if (!synced) dieOn(synced.error());
    std::printf("files=%zu\nbytes=%" PRIu64 "\nsync_ms=%.1f\nstatus=%s\n", entries.size(), bytes, ms,
                board.snapshot().statusLine.c_str());
    return 0;
}

}  // namespace zundel::bench_tool
