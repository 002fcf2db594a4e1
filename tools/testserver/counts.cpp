/*
 * Keeps one map from tag to counters for the whole process, behind a single mutex; a tag's entry
 * appears with its first count.
 */
#include "counts.h"

#include <map>
#include <mutex>

namespace zundel::testserver {

namespace {
std::mutex gCountsMutex;
std::map<std::string, Counts> gCounts;
}  // namespace

void countRequest(const std::string& tag, bool newConnection) {
    std::lock_guard guard(gCountsMutex);
    Counts& counts = gCounts[tag];
    ++counts.requests;
    if (newConnection) ++counts.connections;
}

void countTunnel(const std::string& tag, const std::string& target) {
    std::lock_guard guard(gCountsMutex);
    Counts& counts = gCounts[tag];
    ++counts.tunnels;
    counts.tunnelTargets += target + "\n";
}

Counts countsOf(const std::string& tag) {
    std::lock_guard guard(gCountsMutex);
    // Looks up without inserting, so an unknown tag leaves the map unchanged; the result is copied
    // under the lock.
    auto it = gCounts.find(tag);
    return it == gCounts.end() ? Counts{} : it->second;
}

}  // namespace zundel::testserver
