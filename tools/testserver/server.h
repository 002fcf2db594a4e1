// The test server itself: its certificates, its listeners and the threads
// that serve their connections, until SIGTERM or SIGINT.
#pragma once

#include <filesystem>
#include <string>

namespace zundel::testserver {

// Runs the server in `directory` (see main.cpp for what it writes there);
// writes "ready\n" to `readyFd` (if not -1) once it listens. Returns only
// on a failure to start.
int serve(const std::filesystem::path& directory, int readyFd);

// Writes a file whole under a temporary name and renames it into place, so
// that a reader never sees it half written.
void writeFileAtomically(const std::filesystem::path& path, const std::string& content);

}  // namespace zundel::testserver
