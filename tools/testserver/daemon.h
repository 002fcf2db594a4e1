// Starting the test server in the background and stopping it again, through
// the process number it records in its directory.
#pragma once

#include <filesystem>

namespace zundel::testserver {

// Starts the server as a daemon and returns once it listens (or failed to).
int start(const std::filesystem::path& directory);

// Stops the server that `start` left running for `directory`, if any.
int stop(const std::filesystem::path& directory);

}  // namespace zundel::testserver
